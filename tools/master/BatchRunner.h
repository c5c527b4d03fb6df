#pragma once

#include <functional>

namespace quorvel::tools
{
/** Runs numbered tasks on worker threads, at most `threads` at once, and returns when all are
    done. A task must catch its own errors. */
class BatchRunner
{
public:
    explicit BatchRunner (int threads) noexcept
        : numThreads (threads < 1 ? 1 : threads)
    {
    }

    void run (int count, const std::function<void (int index)>& task) const;

private:
    int numThreads;
};
} // namespace quorvel::tools
