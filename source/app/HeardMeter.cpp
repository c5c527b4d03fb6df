#include "app/HeardMeter.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quorvel::app
{
namespace
{
    float lufsOf (double energy) noexcept
    {
        return energy > 0.0 ? (float) std::max (-100.0, -0.691 + 10.0 * std::log10 (energy)) : -100.0f;
    }

    constexpr double queueSeconds = 4.0;
    constexpr auto measuringInterval = std::chrono::milliseconds (10);
} // namespace

HeardMeter::~HeardMeter()
{
    stop();
}

void HeardMeter::prepare (int numChannels, double sampleRate)
{
    stop();
    channels = std::clamp (numChannels, 1, 2);
    meter.prepare (channels, sampleRate, true);
    framesPerStep = std::max (1, (int) std::lround (sampleRate / 10.0));

    const int capacity = std::max (4096, (int) (queueSeconds * sampleRate));
    queued.setSize (channels, capacity);
    fifo.setTotalSize (capacity);
    fifo.reset();
    framesQueued = framesMeasured = framesLeftOut = 0;
    resetAt = -1;
    resetPending = false;
    restart();

    stopping = false;
    thread = std::thread ([this] { run(); });
}

void HeardMeter::stop()
{
    if (! thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

void HeardMeter::add (const float* const* audio, int numChannels, int numSamples) noexcept
{
    if (! meter.isPrepared() || numChannels != channels || numSamples <= 0)
        return;

    const auto position = framesQueued.load (std::memory_order_relaxed);
    if (resetPending.exchange (false))
        resetAt.store (position);

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    const int taken = size1 + size2;
    for (int ch = 0; ch < channels; ++ch)
    {
        if (size1 > 0)
            queued.copyFrom (ch, start1, audio[ch], size1);
        if (size2 > 0)
            queued.copyFrom (ch, start2, audio[ch] + size1, size2);
    }
    fifo.finishedWrite (taken);
    framesQueued.store (position + taken, std::memory_order_release);
    if (taken < numSamples)
        framesLeftOut.fetch_add (numSamples - taken, std::memory_order_relaxed);
}

void HeardMeter::run()
{
    std::unique_lock<std::mutex> guard (lock);
    while (! stopping)
    {
        guard.unlock();
        measureQueued();
        guard.lock();
        wake.wait_for (guard, measuringInterval, [this] { return stopping; });
    }
}

void HeardMeter::waitUntilMeasured()
{
    const auto target = framesQueued.load (std::memory_order_acquire);
    while (thread.joinable() && framesMeasured.load (std::memory_order_acquire) < target)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

void HeardMeter::measureQueued()
{
    const int ready = fifo.getNumReady();
    if (ready <= 0)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (ready, start1, size1, start2, size2);
    auto position = framesMeasured.load (std::memory_order_relaxed);
    for (const auto [start, size] : { std::pair<int, int> { start1, size1 }, std::pair<int, int> { start2, size2 } })
    {
        for (int done = 0; done < size;)
        {
            // A reset marked within this stretch: what came before it is not measured.
            int n = size - done;
            const auto reset = resetAt.load();
            if (reset >= 0 && reset <= position + n)
            {
                const int skipped = (int) std::max<std::int64_t> (0, reset - position);
                done += skipped;
                position += skipped;
                n -= skipped;
                auto expected = reset;
                resetAt.compare_exchange_strong (expected, -1);
                restart();
            }
            const float* piece[2] = { queued.getReadPointer (0, start + done), queued.getReadPointer (channels - 1, start + done) };
            measure (piece, n);
            done += n;
            position += n;
        }
    }
    fifo.finishedRead (size1 + size2);
    framesMeasured.store (position, std::memory_order_release);
}

void HeardMeter::restart() noexcept
{
    meter.reset();
    inStep = 0;
    stepCount = 0;
    steps.fill (0.0);
    integrated = shortTerm = truePeak = -100.0f;
}

void HeardMeter::measure (const float* const* audio, int numSamples) noexcept
{
    // Fed in pieces that end on the 100 ms steps, so that every step's energy is read once.
    const float* piece[2] {};
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, framesPerStep - inStep);
        for (int ch = 0; ch < channels; ++ch)
            piece[ch] = audio[ch] + done;
        meter.addFrames (piece, n);
        done += n;
        inStep += n;
        if (inStep == framesPerStep)
            closeStep();
    }

    double peak = 0.0;
    for (int ch = 0; ch < channels; ++ch)
        peak = std::max (peak, meter.getTruePeak (ch));
    truePeak = peak > 0.0 ? (float) std::max (-100.0, 20.0 * std::log10 (peak)) : -100.0f;
}

void HeardMeter::closeStep() noexcept
{
    inStep = 0;
    steps[(size_t) (stepCount++ % (int) steps.size())] = meter.getEnergyOfLast100ms();
    const int filled = std::min (stepCount, (int) steps.size());
    double sum = 0.0;
    for (int i = 0; i < filled; ++i)
        sum += steps[(size_t) i];
    shortTerm = stepCount >= (int) steps.size() ? lufsOf (sum / (double) steps.size()) : -100.0f;
    const double whole = meter.getIntegratedLoudness();
    integrated = std::isfinite (whole) ? (float) std::max (-100.0, whole) : -100.0f;
}
} // namespace quorvel::app
