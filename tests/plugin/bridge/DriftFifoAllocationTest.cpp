#include "DriftFifoTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

// Counts the C++ allocations a thread makes while its counter is armed.
namespace
{
thread_local bool armed = false;
thread_local int allocations = 0;

void* allocate (std::size_t size)
{
    if (armed)
        ++allocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

// push and pull run on audio threads: through every path they take (pre-fill, start, steady
// drain, overrun jump, underrun, full ring) they must not allocate.
TEST (DriftFifoRealTime, PushAndPullNeverAllocate)
{
    for (int channels : { 1, 2, 16 })
    {
        VirtualClockScope clock;
        DriftFifo fifo;
        fifo.reset (channels);
        PlanarBuffer in (channels, 4096), out (channels + 1, 4096);

        // Count only inside push and pull: advancing the virtual clock may allocate on first use.
        allocations = 0;
        auto push = [&] (int frames) {
            armed = true;
            fifo.push (in.in(), channels, frames);
            armed = false;
        };
        auto pull = [&] (int frames) {
            armed = true;
            fifo.pull (out.out(), channels + 1, frames);
            armed = false;
        };

        for (int round = 0; round < 3; ++round)
        {
            for (int b = 0; b < 10; ++b) // pre-fill, start, steady
            {
                push (512);
                pull (512);
                VirtualClock_Advance (10'000'000);
            }
            for (int b = 0; b < 70; ++b) // reader stalls: the ring fills up and overflows
                push (512);
            pull (512);  // overrun jump
            pull (4096); // runs dry
            pull (4096); // pre-fills again
        }

        EXPECT_FALSE (fifo.running);
        EXPECT_EQ (allocations, 0) << channels << " channels";
    }
}
