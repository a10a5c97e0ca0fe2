#include "DriftFifoTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

// Writer and reader on real threads and the real clock, each paced at 48 kHz with random block
// sizes and the odd stall, carrying a counting signal (frame k holds k + 1 on channel 0 and
// -(k + 1) on channel 1) through three laps of the ring. The stalls make the reader run right up
// to the write position and the writer right up to the read position. Whatever the scheduling
// does, every delivered sample must belong to the sequence and follow the one before it; the only
// gaps allowed are where the reader recorded that it ran dry and started again, or jumped after
// an overrun.
TEST (DriftFifoThreads, DeliverTheSequenceInOrderWithGapsOnlyAtRecordedEvents)
{
    using Clock = std::chrono::steady_clock;
    constexpr int64_t kFrames = 3 * 32768;
    constexpr int kMaxBlock = 1024;
    constexpr double kRate = 48000.0;

    DriftFifo fifo;
    fifo.reset (2);
    std::atomic<bool> writerDone { false };

    std::thread writer ([&] {
        std::mt19937 rng (11);
        PlanarBuffer block (2, kMaxBlock);
        int64_t written = 0;
        auto due = Clock::now();
        while (written < kFrames)
        {
            const int n = 1 + (int) (rng() % kMaxBlock);
            for (int k = 0; k < n; ++k)
            {
                block.at (0, k) = (float) (written + k + 1);
                block.at (1, k) = -(float) (written + k + 1);
            }
            const int64_t before = fifo.writePos.load (std::memory_order_relaxed);
            fifo.push (block.in(), 2, n);
            written += fifo.writePos.load (std::memory_order_relaxed) - before; // dropped frames never existed
            due += std::chrono::nanoseconds ((int64_t) (n * 1e9 / kRate));
            if (rng() % 60 == 0) // a stall: the reader catches up and runs dry at the write position
                due += std::chrono::milliseconds (40);
            std::this_thread::sleep_until (due);
        }
        writerDone = true;
    });

    std::mt19937 rng (12);
    PlanarBuffer out (2, kMaxBlock);
    double previous = 0.0; // last sample delivered; 0 while nothing is being followed
    int64_t delivered = 0, starts = 0, underruns = 0, jumps = 0, faults = 0;
    auto due = Clock::now();

    auto fault = [&] (const char* what, int i, double v) {
        if (++faults <= 5)
            ADD_FAILURE() << what << " at sample " << i << ": " << v << " after " << previous;
    };

    while (! writerDone)
    {
        const int n = 1 + (int) (rng() % kMaxBlock);
        const bool wasRunning = fifo.running;
        const int64_t before = fifo.readPos.load (std::memory_order_relaxed);
        fifo.pull (out.out(), 2, n);
        const bool started = ! wasRunning && fifo.running;
        const bool ranDry = wasRunning && ! fifo.running;
        const bool jumped = wasRunning && fifo.readPos - before > (int64_t) std::ceil (n * 1.002) + 3;
        starts += started ? 1 : 0;
        underruns += ranDry ? 1 : 0;
        jumps += jumped ? 1 : 0;

        // After a start the history is cleared and the first sample is a frame exactly; after an
        // overrun jump the old history still feeds the first few interpolations.
        int settleFrom = 0;
        if (started)
        {
            const double first = out.at (0, 0);
            if (first != std::floor (first) || first <= previous)
                fault ("start not on a later frame", 0, first);
            previous = first - 1.0;
        }
        else if (jumped)
        {
            settleFrom = 4;
        }

        for (int i = 0; i < n; ++i)
        {
            const double v = out.at (0, i);
            if (out.at (1, i) != -out.at (0, i))
                fault ("channels out of step", i, v);

            if (v == 0.0)
            {
                if (fifo.running)
                    fault ("silence while running", i, v);
                for (int k = i; k < n; ++k)
                    if (out.at (0, k) != 0.0f)
                        fault ("sound after silence", k, out.at (0, k));
                break;
            }

            ++delivered;
            if (i < settleFrom)
                continue;
            if (i == settleFrom && jumped)
            {
                if (v <= previous + 1.0)
                    fault ("overrun jump not forward", i, v);
            }
            else if (std::abs (v - previous - 1.0) > 0.25)
            {
                fault ("sequence broken", i, v);
            }
            previous = v;
        }

        due += std::chrono::nanoseconds ((int64_t) (n * 1e9 / kRate));
        if (rng() % 150 == 0) // a stall: the writer fills the ring up to the read position
            due += std::chrono::milliseconds (250);
        std::this_thread::sleep_until (due);
    }
    writer.join();

    EXPECT_EQ (faults, 0);
    EXPECT_GE (starts, 1);
    EXPECT_EQ (starts, underruns + (fifo.running ? 1 : 0));
    EXPECT_GT (delivered, kFrames / 4);
    std::printf ("[ threads ] %lld samples delivered, %lld underruns, %lld overrun jumps\n", (long long) delivered,
                 (long long) underruns, (long long) jumps);
}
