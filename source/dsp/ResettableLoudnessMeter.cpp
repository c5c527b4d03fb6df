#include "dsp/ResettableLoudnessMeter.h"

namespace quorvel
{
namespace
{
    void destroy (ebur128_state* state) noexcept
    {
        if (state != nullptr)
            ebur128_destroy (&state);
    }
} // namespace

ResettableLoudnessMeter::~ResettableLoudnessMeter()
{
    destroyAll();
}

void ResettableLoudnessMeter::destroyAll() noexcept
{
    destroy (active);
    active = nullptr;

    for (auto& slot : spares)
        destroy (slot.exchange (nullptr));

    for (auto& slot : returned)
        destroy (slot.exchange (nullptr));
}

ebur128_state* ResettableLoudnessMeter::create() const
{
    return ebur128_init (meterChannels, meterRate, meterMode);
}

void ResettableLoudnessMeter::prepare (int channels, double sampleRate, int mode)
{
    destroyAll();

    meterChannels = static_cast<unsigned int> (channels);
    meterRate = static_cast<unsigned long> (sampleRate + 0.5);
    meterMode = mode;

    active = create();

    if (active != nullptr)
        recycle();
}

bool ResettableLoudnessMeter::canRestart() const noexcept
{
    if (active == nullptr)
        return true;

    bool haveSpare = false, haveReturnSlot = false;

    for (const auto& slot : spares)
        haveSpare = haveSpare || slot.load() != nullptr;

    for (const auto& slot : returned)
        haveReturnSlot = haveReturnSlot || slot.load() == nullptr;

    return haveSpare && haveReturnSlot;
}

bool ResettableLoudnessMeter::restart() noexcept
{
    if (active == nullptr)
        return true;

    // Only this thread takes spares and fills return slots, so what canRestart saw stays true.
    if (! canRestart())
        return false;

    ebur128_state* fresh = nullptr;
    for (auto& slot : spares)
        if ((fresh = slot.exchange (nullptr)) != nullptr)
            break;

    for (auto& slot : returned)
    {
        ebur128_state* expected = nullptr;
        if (slot.compare_exchange_strong (expected, active))
            break;
    }

    active = fresh;
    return true;
}

void ResettableLoudnessMeter::recycle()
{
    for (auto& slot : returned)
        destroy (slot.exchange (nullptr));

    if (meterChannels == 0)
        return;

    for (auto& slot : spares)
    {
        if (slot.load() != nullptr)
            continue;

        if (auto* fresh = create())
        {
            ebur128_state* expected = nullptr;
            if (! slot.compare_exchange_strong (expected, fresh))
                destroy (fresh);
        }
    }
}
} // namespace quorvel
