#pragma once

// Counts the global operator new calls made on the current thread while an instance exists,
// to show that a real-time path allocates nothing.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    long count() const;

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

private:
    long start;
};
