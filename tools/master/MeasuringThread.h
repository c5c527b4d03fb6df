#pragma once

#include "AudioMeasurements.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quorvel::tools
{
/** Runs an AudioMeasurer on a thread of its own, so a pass measures what it writes while it
    renders: blocks are copied into chunks and handed over through a short queue. */
class MeasuringThread
{
public:
    MeasuringThread (int numChannels, double sampleRate, juce::int64 expectedLength, bool referencePeak);
    ~MeasuringThread();

    /** Queues a copy of the samples; waits while the queue is full. */
    void add (const float* const* channels, int numSamples);

    /** Waits until everything queued is measured and returns the figures. Call once. */
    AudioMeasurements finish();

private:
    void pushChunk();
    void run();

    static constexpr int chunkSize = 8192, maxQueued = 8;

    AudioMeasurer measurer;
    int numChannels;
    juce::AudioBuffer<float> filling;
    int filled = 0;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<juce::AudioBuffer<float>, int>> queue;
    std::vector<juce::AudioBuffer<float>> spare;
    bool closed = false;
    std::thread worker;
};
} // namespace quorvel::tools
