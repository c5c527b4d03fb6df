#include "offline/BlockSinkThread.h"

#include <algorithm>

namespace quorvel::offline
{
BlockSinkThread::BlockSinkThread (int channels, OfflineRenderer::BlockSink s)
    : numChannels (std::clamp (channels, 1, maxChannels)),
      sink (std::move (s)),
      chunks ((size_t) numChunks)
{
    for (auto& chunk : chunks)
        for (int ch = 0; ch < numChannels; ++ch)
            chunk.samples[ch].resize ((size_t) chunkLength);
    thread = std::thread ([this] { run(); });
}

BlockSinkThread::~BlockSinkThread()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    chunkReady.notify_all();
    thread.join();
}

void BlockSinkThread::push (const float* const* channels, int numSamples)
{
    for (int done = 0; done < numSamples;)
    {
        auto& chunk = chunks[(size_t) filling];
        const int n = std::min (numSamples - done, chunkLength - chunk.length);
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (channels[ch] + done, channels[ch] + done + n, chunk.samples[ch].data() + chunk.length);
        chunk.length += n;
        done += n;

        if (chunk.length == chunkLength)
        {
            std::unique_lock<std::mutex> guard (lock);
            handOver (guard);
        }
    }
}

void BlockSinkThread::finish()
{
    std::unique_lock<std::mutex> guard (lock);
    if (chunks[(size_t) filling].length > 0)
        handOver (guard);
    chunkDone.wait (guard, [this] { return queued == 0 || failure != nullptr; });
    throwIfFailed();
}

void BlockSinkThread::handOver (std::unique_lock<std::mutex>& guard)
{
    throwIfFailed();
    ++queued;
    filling = (filling + 1) % numChunks;
    chunkReady.notify_one();
    // The next chunk to fill must be free: wait while the thread still has it.
    chunkDone.wait (guard, [this] { return queued < numChunks || failure != nullptr; });
    throwIfFailed();
}

void BlockSinkThread::throwIfFailed()
{
    if (failure != nullptr)
        std::rethrow_exception (failure);
}

void BlockSinkThread::run()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        chunkReady.wait (guard, [this] { return stopping || queued > 0; });
        if (stopping || failure != nullptr)
            return;

        auto& chunk = chunks[(size_t) next];
        guard.unlock();
        std::exception_ptr thrown;
        try
        {
            const float* pointers[maxChannels] {};
            for (int ch = 0; ch < numChannels; ++ch)
                pointers[ch] = chunk.samples[ch].data();
            sink (pointers, chunk.length);
        }
        catch (...)
        {
            thrown = std::current_exception();
        }
        guard.lock();

        chunk.length = 0;
        next = (next + 1) % numChunks;
        --queued;
        if (thrown != nullptr)
        {
            failure = thrown;
            queued = 0;
        }
        chunkDone.notify_all();
        if (failure != nullptr)
            return;
    }
}
} // namespace quorvel::offline
