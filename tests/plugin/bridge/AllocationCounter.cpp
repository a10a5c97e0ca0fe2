/*
 * Replaces global new and delete so that allocations on a thread are counted while any of its
 * ScopedAllocationCount objects is alive. Nested scopes share one per-thread counter, and each
 * scope reports the growth since it was made.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

static thread_local int countingDepth = 0;
static thread_local long allocations = 0;

void* operator new (std::size_t size)
{
    if (countingDepth > 0)
        ++allocations;

    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void operator delete (void* p) noexcept
{
    std::free (p);
}

void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

ScopedAllocationCount::ScopedAllocationCount() : start (allocations)
{
    ++countingDepth;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    --countingDepth;
}

long ScopedAllocationCount::count() const
{
    return allocations - start;
}
