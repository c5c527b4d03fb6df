#include "AllocationCounter.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool countingOnThisThread = false;
thread_local std::size_t threadAllocations = 0;
thread_local std::size_t threadDeallocations = 0;
std::atomic<long long> liveBlocks { 0 };

inline void noteAllocation() noexcept
{
    liveBlocks.fetch_add (1, std::memory_order_relaxed);
    if (countingOnThisThread)
        ++threadAllocations;
}

inline void noteDeallocation (void* p) noexcept
{
    if (p == nullptr)
        return;
    liveBlocks.fetch_sub (1, std::memory_order_relaxed);
    if (countingOnThisThread)
        ++threadDeallocations;
}
} // namespace

#if defined(__GLIBC__) && ! defined(QUORVEL_NO_MALLOC_COUNTING)
#include <dlfcn.h>
#include <pthread.h>

// The C library's own blocks for a new thread are not the program's. When pthread_create finds no
// free stack in its cache (the previous thread of a stop and restart may still be on its way out:
// the framework detaches its threads), it makes a new stack whose thread-local storage vector
// comes from malloc, and that stack then stays cached for later threads. How many such stacks
// exist depends only on thread timing, so the blocks pthread_create allocates are left out of the
// live count (and their later release with them).
namespace
{
thread_local bool insideThreadCreation = false;
std::array<std::atomic<void*>, 256> threadLibraryBlocks {};
std::atomic<int> numThreadLibraryBlocks { 0 };

/** Called for each block allocated inside pthread_create: remembers it, and takes it back out of
    the live count. */
void noteThreadLibraryBlock (void* p) noexcept
{
    if (p == nullptr)
        return;

    for (auto& slot : threadLibraryBlocks)
    {
        void* expected = nullptr;
        if (slot.compare_exchange_strong (expected, p))
        {
            numThreadLibraryBlocks.fetch_add (1);
            liveBlocks.fetch_sub (1, std::memory_order_relaxed);
            return;
        }
    }
    // More than the table holds: such a block stays counted, and a test that counts would fail.
}

/** True (and forgets it) when p is a block that pthread_create allocated. */
bool releaseThreadLibraryBlock (void* p) noexcept
{
    if (p == nullptr || numThreadLibraryBlocks.load() == 0)
        return false;

    for (auto& slot : threadLibraryBlocks)
    {
        void* expected = p;
        if (slot.load (std::memory_order_relaxed) == p && slot.compare_exchange_strong (expected, nullptr))
        {
            numThreadLibraryBlocks.fetch_sub (1);
            return true;
        }
    }
    return false;
}
} // namespace

extern "C" int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*entry) (void*), void* argument)
{
    using Create = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
    static const auto create = reinterpret_cast<Create> (dlsym (RTLD_NEXT, "pthread_create"));

    insideThreadCreation = true;
    const int result = create (thread, attributes, entry, argument);
    insideThreadCreation = false;
    return result;
}
#else
namespace
{
constexpr bool insideThreadCreation = false;
inline void noteThreadLibraryBlock (void*) noexcept {}
inline bool releaseThreadLibraryBlock (void*) noexcept
{
    return false;
}
} // namespace
#endif

#if defined(__GLIBC__) && ! defined(QUORVEL_NO_MALLOC_COUNTING)
// On glibc the C allocator is counted too, so allocations inside C libraries (the loudness
// meters, for one) are seen as well as those of C++ code. The real allocator stays glibc's.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        noteAllocation();
        void* p = __libc_malloc (size);
        if (insideThreadCreation)
            noteThreadLibraryBlock (p);
        return p;
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        void* p = __libc_calloc (count, size);
        if (insideThreadCreation)
            noteThreadLibraryBlock (p);
        return p;
    }

    void* realloc (void* p, std::size_t size)
    {
        // A reallocation is counted as an allocation; the block it replaces is not a new live one.
        if (countingOnThisThread)
            ++threadAllocations;
        if (p == nullptr)
            liveBlocks.fetch_add (1, std::memory_order_relaxed);
        else if (size == 0)
            liveBlocks.fetch_sub (1, std::memory_order_relaxed);
        return __libc_realloc (p, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** out, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        *out = __libc_memalign (alignment, size);
        return *out != nullptr ? 0 : 12; // ENOMEM
    }

    void free (void* p)
    {
        if (! releaseThreadLibraryBlock (p))
            noteDeallocation (p);
        __libc_free (p);
    }
}

namespace
{
inline void* rawAllocate (std::size_t size) noexcept
{
    return __libc_malloc (size);
}
inline void* rawAllocateAligned (std::size_t size, std::size_t alignment) noexcept
{
    return __libc_memalign (alignment, size);
}
inline void rawFree (void* p) noexcept
{
    __libc_free (p);
}
} // namespace
#else
namespace
{
inline void* rawAllocate (std::size_t size) noexcept
{
    return std::malloc (size);
}
inline void* rawAllocateAligned (std::size_t size, std::size_t alignment) noexcept
{
    return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
}
inline void rawFree (void* p) noexcept
{
    std::free (p);
}
} // namespace
#endif

namespace
{
void* allocate (std::size_t size)
{
    noteAllocation();

    if (size == 0)
        size = 1;

    for (;;)
    {
        if (auto* p = rawAllocate (size))
            return p;

        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}

void* allocateAligned (std::size_t size, std::size_t alignment)
{
    noteAllocation();

    if (auto* p = rawAllocateAligned (size == 0 ? alignment : size, alignment))
        return p;

    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    noteDeallocation (p);
    rawFree (p);
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, static_cast<std::size_t> (a));
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, static_cast<std::size_t> (a));
}

void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}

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

long long liveAllocations() noexcept
{
    return liveBlocks.load();
}
} // namespace quorvel::test
