#pragma once

#include <ebur128.h>

#include <array>
#include <atomic>

namespace quorvel
{
/** A libebur128 meter that the audio thread can restart without allocating.

    libebur128 keeps its state private and has no reset, so a restart swaps in a meter that was
    created ahead of time off the audio thread. The used meter is handed back through a slot
    and destroyed, and a new spare created, by `recycle` on a background thread. Each spare
    and each returned meter passes through a single atomic slot, so the audio thread never
    waits and never allocates.

    Threads: `prepare` and destruction while neither the audio thread nor the recycler runs;
    `get`, `canRestart` and `restart` on the audio thread; `recycle` on one background thread. */
class ResettableLoudnessMeter
{
public:
    static constexpr int numSpares = 4;

    ResettableLoudnessMeter() = default;
    ~ResettableLoudnessMeter();

    ResettableLoudnessMeter (const ResettableLoudnessMeter&) = delete;
    ResettableLoudnessMeter& operator= (const ResettableLoudnessMeter&) = delete;

    /** Destroys every meter and creates a fresh one, plus spares, for this format.
        When the library refuses the format the meter stays empty. */
    void prepare (int channels, double sampleRate, int mode);

    /** The meter in use, or nullptr when none could be created. */
    ebur128_state* get() const noexcept { return active; }

    /** True when `restart` would succeed now. */
    bool canRestart() const noexcept;

    /** Replaces the meter in use by a fresh one. Returns false, changing nothing, when no spare
        is ready (the recycler has not caught up); an empty meter restarts trivially. */
    bool restart() noexcept;

    /** Destroys returned meters and refills the spares. Background thread only. */
    void recycle();

private:
    void destroyAll() noexcept;
    ebur128_state* create() const;

    ebur128_state* active = nullptr;
    std::array<std::atomic<ebur128_state*>, numSpares> spares {};
    std::array<std::atomic<ebur128_state*>, numSpares> returned {};

    unsigned int meterChannels = 0;
    unsigned long meterRate = 0;
    int meterMode = 0;
};
} // namespace quorvel
