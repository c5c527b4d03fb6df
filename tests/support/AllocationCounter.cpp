#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool countingOnThisThread = false;
thread_local std::size_t threadAllocations = 0;
thread_local std::size_t threadDeallocations = 0;

void* allocate (std::size_t size)
{
    if (countingOnThisThread)
        ++threadAllocations;

    if (size == 0)
        size = 1;

    for (;;)
    {
        if (auto* p = std::malloc (size))
            return p;

        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}

void* allocateAligned (std::size_t size, std::size_t alignment)
{
    if (countingOnThisThread)
        ++threadAllocations;

    const auto rounded = (size + alignment - 1) / alignment * alignment;
    if (auto* p = std::aligned_alloc (alignment, rounded == 0 ? alignment : rounded))
        return p;

    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    if (p == nullptr)
        return;

    if (countingOnThisThread)
        ++threadDeallocations;

    std::free (p);
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, static_cast<std::size_t> (a)); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

namespace quorvel::test
{
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : allocationsAtStart (threadAllocations),
      deallocationsAtStart (threadDeallocations),
      wasCounting (countingOnThisThread)
{
    countingOnThisThread = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    countingOnThisThread = wasCounting;
}

std::size_t ScopedAllocationCounter::allocations() const noexcept
{
    return threadAllocations - allocationsAtStart;
}

std::size_t ScopedAllocationCounter::deallocations() const noexcept
{
    return threadDeallocations - deallocationsAtStart;
}
} // namespace quorvel::test
