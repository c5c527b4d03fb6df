#include "master/BatchRunner.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace quorvel::tools
{
void BatchRunner::run (int count, const std::function<void (int index)>& task) const
{
    std::atomic<int> next { 0 };
    const int threads = std::min (numThreads, count);

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back (
            [&]
            {
                for (int i = next++; i < count; i = next++)
                    task (i);
            });

    for (auto& w : workers)
        w.join();
}
} // namespace quorvel::tools
