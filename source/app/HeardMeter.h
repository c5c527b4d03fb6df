#pragma once

#include "dsp/LoudnessMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace quorvel::app
{
/** Measures what the listener hears: the integrated loudness since the last reset, the short-term
    loudness (the last 3 s) and the largest true peak since the last reset.

    The audio thread only queues what it plays (a copy into a FIFO: no allocation, no lock, no
    call into the system); a thread of the meter's own measures it, every 10 ms, in order, and
    publishes the readings. A reset takes effect at the audio the next block plays. Read from
    any thread. */
class HeardMeter
{
public:
    HeardMeter() = default;
    ~HeardMeter();

    /** Sizes the meter and its queue and starts its thread. Not while add() may run. */
    void prepare (int numChannels, double sampleRate);

    /** Starts again at the next block (any thread). */
    void requestReset() noexcept { resetPending = true; }

    /** Queues what is heard (audio thread). Audio the measuring thread has not taken within the
        queue's four seconds is left out (counted by getFramesLeftOut). */
    void add (const float* const* channels, int numChannels, int numSamples) noexcept;

    struct Reading
    {
        float integratedLufs = -100.0f, shortTermLufs = -100.0f, truePeakDb = -100.0f;
    };
    Reading read() const noexcept { return { integrated.load(), shortTerm.load(), truePeak.load() }; }

    /** Waits until everything queued before the call has been measured (tests, mostly). */
    void waitUntilMeasured();

    std::int64_t getFramesLeftOut() const noexcept { return framesLeftOut.load(); }

private:
    void run();
    void stop();
    void measureQueued();
    void measure (const float* const* channels, int numSamples) noexcept;
    void closeStep() noexcept;
    void restart() noexcept;

    // The queue between the audio thread and the measuring thread.
    juce::AbstractFifo fifo { 1 };
    juce::AudioBuffer<float> queued;
    std::atomic<std::int64_t> framesQueued { 0 }, framesMeasured { 0 }, framesLeftOut { 0 };
    std::atomic<std::int64_t> resetAt { -1 }; // where in the queued audio the next reset takes effect
    std::atomic<bool> resetPending { false };

    // The measuring thread's.
    LoudnessMeter meter;
    int framesPerStep = 4800, inStep = 0, channels = 2;
    std::array<double, 30> steps {};
    int stepCount = 0;

    std::atomic<float> integrated { -100.0f }, shortTerm { -100.0f }, truePeak { -100.0f };

    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
};
} // namespace quorvel::app
