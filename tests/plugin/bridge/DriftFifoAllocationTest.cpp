#include "DriftFifoTestSupport.h"

#include <gtest/gtest.h>

#include "AllocationCounter.h"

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
        long allocations = 0;
        auto push = [&] (int frames) {
            const ScopedAllocationCount count;
            fifo.push (in.in(), channels, frames);
            allocations += count.count();
        };
        auto pull = [&] (int frames) {
            const ScopedAllocationCount count;
            fifo.pull (out.out(), channels + 1, frames);
            allocations += count.count();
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
