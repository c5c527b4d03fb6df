/*
 * Copies incoming audio into fixed-size chunks on the caller's thread and measures them in order
 * on a worker thread. One mutex guards the queue, the spare buffers and the closed flag, and one
 * condition variable signals both new work and free room. The partly filled chunk is unguarded, so
 * add() and finish() must not overlap, and finish() comes last.
 */
#include "MeasuringThread.h"

namespace quorvel::tools
{
MeasuringThread::MeasuringThread (int channels, double sampleRate, juce::int64 expectedLength, bool referencePeak)
    : measurer (channels, sampleRate, expectedLength, referencePeak), numChannels (channels), filling (channels, chunkSize)
{
    worker = std::thread ([this] { run(); });
}

MeasuringThread::~MeasuringThread()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        closed = true;
    }
    changed.notify_all();
    if (worker.joinable())
        worker.join();
}

void MeasuringThread::add (const float* const* channels, int numSamples)
{
    for (int done = 0; done < numSamples;)
    {
        // With 8000 samples already held, a block of 500 splits into 192, which completes the
        // chunk, and 308 for the next.
        const int n = std::min (numSamples - done, chunkSize - filled);
        for (int ch = 0; ch < numChannels; ++ch)
            filling.copyFrom (ch, filled, channels[ch] + done, n);
        filled += n;
        done += n;
        if (filled == chunkSize)
            pushChunk();
    }
}

void MeasuringThread::pushChunk()
{
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this] { return (int) queue.size() < maxQueued; });
    queue.emplace_back (std::move (filling), filled);
    // The move gave the buffer away, so a measured one is reused before allocating.
    if (! spare.empty())
    {
        filling = std::move (spare.back());
        spare.pop_back();
    }
    else
        filling = juce::AudioBuffer<float> (numChannels, chunkSize);
    filled = 0;
    guard.unlock();
    changed.notify_all();
}

void MeasuringThread::run()
{
    std::vector<const float*> pointers ((size_t) numChannels);
    for (;;)
    {
        std::unique_lock<std::mutex> guard (lock);
        changed.wait (guard, [this] { return closed || ! queue.empty(); });
        // Reached only when closed, so chunks queued before closing are still measured.
        if (queue.empty())
            return;
        auto [chunk, count] = std::move (queue.front());
        queue.pop_front();
        guard.unlock();
        changed.notify_all();

        for (int ch = 0; ch < numChannels; ++ch)
            pointers[(size_t) ch] = chunk.getReadPointer (ch);
        measurer.add (pointers.data(), count);

        guard.lock();
        spare.push_back (std::move (chunk));
    }
}

AudioMeasurements MeasuringThread::finish()
{
    if (filled > 0)
        pushChunk();
    {
        std::lock_guard<std::mutex> guard (lock);
        closed = true;
    }
    changed.notify_all();
    // After the join the worker no longer touches the measurer.
    worker.join();
    return measurer.finish();
}
} // namespace quorvel::tools
