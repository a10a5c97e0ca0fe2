#pragma once

// Counts the global operator new calls made on the current thread while an instance exists,
// to show that a real-time path allocates nothing.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    long count() const;

private:
    long start;
};
