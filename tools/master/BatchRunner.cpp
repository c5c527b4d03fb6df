#include "BatchRunner.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace quorvel::tools
{
void BatchRunner::run (int count, const std::function<void (int index)>& task) const
{
    std::atomic<int> next { 0 }, running { 0 };
    const int threads = std::min (numThreads, count);
    running = threads;

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&]
        {
            for (int i = next++; i < count; i = next++)
                task (i);
            --running;
        });

    if (juce::MessageManager::existsAndIsCurrentThread())
        while (running.load() > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    for (auto& w : workers)
        w.join();
}
} // namespace quorvel::tools
