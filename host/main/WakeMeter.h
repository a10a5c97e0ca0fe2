// How late a real-time thread of the job was woken: each wake-up reports its lateness against
// the time it was due, and the report reads the spread between the latest and the earliest one.
// The spread, not the plain maximum, so that a constant offset between a device's time stamps
// and the moment its thread is scheduled does not count as lateness.
//
// Threads: record() runs on one audio thread only (the host's render thread, or a device's I/O
// thread); the report reads on its own thread. Each value is a single atomic that only that
// audio thread stores, and each is self-contained, so relaxed order is enough.
#pragma once

#include <atomic>
#include <cstdint>

class WakeMeter
{
public:
    // Audio thread: this wake-up came `lateNanos` after it was due (negative when early).
    void record(int64_t lateNanos) noexcept
    {
        if (count.load(std::memory_order_relaxed) == 0 || lateNanos > latest.load(std::memory_order_relaxed))
            latest.store(lateNanos, std::memory_order_relaxed);
        if (count.load(std::memory_order_relaxed) == 0 || lateNanos < earliest.load(std::memory_order_relaxed))
            earliest.store(lateNanos, std::memory_order_relaxed);
        count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    int64_t wakeUps() const noexcept { return count.load(std::memory_order_relaxed); }

    // The latest wake-up against the earliest one, in ms; 0 before two wake-ups.
    double spreadMs() const noexcept
    {
        if (wakeUps() < 2)
            return 0.0;
        return double(latest.load(std::memory_order_relaxed) - earliest.load(std::memory_order_relaxed)) * 1e-6;
    }

private:
    std::atomic<int64_t> latest { 0 };
    std::atomic<int64_t> earliest { 0 };
    std::atomic<int64_t> count { 0 };
};
