#pragma once

#include "offline/OfflineRenderer.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::offline
{
/** Runs a render's sink on a thread of its own, so that writing and measuring the output overlaps
    rendering the next of it. The blocks pushed are copied, in order, into a bounded queue of
    chunks; the render waits only when the sink falls that far behind. The sink sees exactly the
    samples pushed, in the same order and in one thread, as it would called directly.

    A sink that throws takes nothing more; its exception is thrown to the caller from the next push
    or from finish(). Destroyed before finish(), what is still queued is dropped and the thread
    joined. push and finish from one thread. */
class BlockSinkThread
{
public:
    static constexpr int maxChannels = 4;

    /** Starts the thread. `numChannels` 1 to maxChannels. */
    BlockSinkThread (int numChannels, OfflineRenderer::BlockSink sink);
    ~BlockSinkThread();

    /** Queues the first `numSamples` of each channel. */
    void push (const float* const* channels, int numSamples);

    /** Waits until every sample pushed has been through the sink; throws what the sink threw. */
    void finish();

private:
    static constexpr int chunkLength = 8192, numChunks = 32;

    struct Chunk
    {
        std::vector<float> samples[maxChannels];
        int length = 0;
    };

    void run();
    void handOver (std::unique_lock<std::mutex>& lock); // the chunk being filled, to the thread
    void throwIfFailed();

    int numChannels;
    OfflineRenderer::BlockSink sink;
    std::vector<Chunk> chunks;
    int filling = 0;      // the chunk push() fills (the caller's alone)
    int queued = 0;       // full chunks waiting for or in the sink, oldest at `next`
    int next = 0;         // the chunk the thread takes next
    bool stopping = false;
    std::exception_ptr failure;
    std::mutex lock;
    std::condition_variable chunkReady, chunkDone;
    std::thread thread;
};
} // namespace quorvel::offline
