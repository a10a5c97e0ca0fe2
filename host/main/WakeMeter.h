// How late a real-time thread of the job was woken: each wake-up reports its lateness against the
// time it was due, and the report reads the spread between the latest and the earliest one. The
// spread, not the plain maximum, so that a constant offset between a device's time stamps and the
// moment its thread is scheduled does not count as lateness. The last kLogSize wake-ups are kept
// with their due times, so that the result can say how late the thread was around a given moment
// (an underrun), not only at its worst.
//
// Threads: record() runs on one audio thread only (the host's render thread, or a device's I/O
// thread); the report reads on its own thread. Each summary value is a single atomic that only
// that audio thread stores, and each is self-contained, so relaxed order is enough. The log's
// entries are stored relaxed before the count that covers them is stored with release;
// lateMsAround loads the count with acquire and reads only entries it covers. The log is
// allocated up front: record() never allocates.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class WakeMeter
{
public:
    WakeMeter() : log(new Entry[kLogSize]) {}

    // Audio thread: this wake-up, due at dueTicks, came `lateNanos` after it (negative when early).
    void record(uint64_t dueTicks, int64_t lateNanos) noexcept
    {
        const int64_t n = count.load(std::memory_order_relaxed);
        if (n == 0 || lateNanos > latest.load(std::memory_order_relaxed))
            latest.store(lateNanos, std::memory_order_relaxed);
        if (n == 0 || lateNanos < earliest.load(std::memory_order_relaxed))
            earliest.store(lateNanos, std::memory_order_relaxed);
        Entry& e = log[size_t(n % kLogSize)];
        e.due.store(dueTicks, std::memory_order_relaxed);
        e.late.store(lateNanos, std::memory_order_relaxed);
        count.store(n + 1, std::memory_order_release);
    }

    int64_t wakeUps() const noexcept { return count.load(std::memory_order_relaxed); }

    // The latest wake-up against the earliest one, in ms; 0 before two wake-ups.
    double spreadMs() const noexcept
    {
        if (wakeUps() < 2)
            return 0.0;
        return double(latest.load(std::memory_order_relaxed) - earliest.load(std::memory_order_relaxed)) * 1e-6;
    }

    // Of the logged wake-ups due from fromTicks to toTicks, the latest against the earliest of
    // the run, in ms; nothing when none is logged there. Read once the thread is done with its
    // wake-ups (a busy writer may overwrite the oldest entries while this reads).
    std::optional<double> lateMsAround(uint64_t fromTicks, uint64_t toTicks) const noexcept
    {
        const int64_t n = count.load(std::memory_order_acquire);
        std::optional<int64_t> worst;
        for (int64_t i = std::max<int64_t>(0, n - kLogSize); i < n; ++i)
        {
            const Entry& e = log[size_t(i % kLogSize)];
            const uint64_t due = e.due.load(std::memory_order_relaxed);
            const int64_t late = e.late.load(std::memory_order_relaxed);
            if (due >= fromTicks && due <= toTicks && (! worst || late > *worst))
                worst = late;
        }
        if (! worst)
            return std::nullopt;
        return double(*worst - earliest.load(std::memory_order_relaxed)) * 1e-6;
    }

    static constexpr int64_t kLogSize = 1 << 15;

private:
    struct Entry
    {
        std::atomic<uint64_t> due { 0 };
        std::atomic<int64_t> late { 0 };
    };

    std::atomic<int64_t> latest { 0 };
    std::atomic<int64_t> earliest { 0 };
    std::atomic<int64_t> count { 0 };
    std::unique_ptr<Entry[]> log;
};
