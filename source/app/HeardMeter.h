#pragma once

#include "dsp/LoudnessMeter.h"

#include <array>
#include <atomic>

namespace quorvel::app
{
/** Measures what the listener hears: the integrated loudness since the last reset, the short-term
    loudness (the last 3 s) and the largest true peak since the last reset. Fed on the audio thread
    (no allocation, no lock); read from any thread. */
class HeardMeter
{
public:
    void prepare (int numChannels, double sampleRate);

    /** Starts again at the next block (any thread). */
    void requestReset() noexcept { resetPending = true; }

    void add (const float* const* channels, int numChannels, int numSamples) noexcept;

    struct Reading
    {
        float integratedLufs = -100.0f, shortTermLufs = -100.0f, truePeakDb = -100.0f;
    };
    Reading read() const noexcept { return { integrated.load(), shortTerm.load(), truePeak.load() }; }

private:
    void closeStep() noexcept;

    LoudnessMeter meter;
    int framesPerStep = 4800, inStep = 0, channels = 2;
    std::array<double, 30> steps {};
    int stepCount = 0;
    std::atomic<bool> resetPending { false };
    std::atomic<float> integrated { -100.0f }, shortTerm { -100.0f }, truePeak { -100.0f };
};
} // namespace quorvel::app
