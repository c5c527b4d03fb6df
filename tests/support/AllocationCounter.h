#pragma once

#include <cstddef>

namespace quorvel::test
{
/** Counts heap allocations made by the current thread while an instance is alive.
    The test programs replace the global operator new and delete (and, on glibc, malloc and
    free) to feed it, so any allocation inside the scope (std containers, JUCE buffers,
    strings, C libraries) is seen. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter();

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    /** Allocations (new, new[], malloc through operator new) on this thread since construction. */
    std::size_t allocations() const noexcept;
    /** Deallocations on this thread since construction. */
    std::size_t deallocations() const noexcept;

private:
    std::size_t allocationsAtStart;
    std::size_t deallocationsAtStart;
    bool wasCounting;
};

/** Heap blocks allocated and not yet freed by the whole process, on any thread. */
long long liveAllocations() noexcept;
} // namespace quorvel::test
