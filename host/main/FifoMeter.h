// What the live report and the plot show of one FIFO from outside: every reader cycle's fill,
// read position and flow (a trace), the rate trim its reader applies, how often the reader ran
// dry (underruns) and how often it found the ring overfull and jumped ahead, dropping what it
// held (skips).
//
// Threads: sample() runs on the FIFO's reader thread (the device I/O thread in Send, right after
// the bridge's pull of the same cycle; the host's render thread in Return, right after its
// block), once per cycle, and is the trace's only writer. It neither allocates nor waits: the
// trace is allocated up front for the run's cycles; once full, further cycles are counted but
// not traced. Each traced cycle is written whole and only then published by a release store of
// the trace's length; the report's thread loads the length with acquire and reads only cycles
// below it, which never change again, so it always sees whole cycles. The counters are single
// atomics that only the reader stores; each is self-contained, so relaxed order is enough.
//
// sample() reads the FIFO's reader fields (its read position and phase) on the thread that
// owns them; the write position, loaded with acquire, is as exact as the reader's own pull sees
// it, so the fill it gives is the one the reader's controller works on.
#pragma once

#include "FifoTrace.h"
#include "bridge/DriftFifo.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class FifoMeter
{
public:
    // Allocates the trace for up to maxCycles reader cycles.
    FifoMeter(const DriftFifo& meteredFifo, size_t maxCycles);

    // Reader thread: clockFrames is how many frames the reader's clock has run so far, seconds
    // the cycle's moment on the job's clock (never earlier than the last cycle's).
    void sample(int64_t clockFrames, double seconds) noexcept;

    // Any thread: the cycles traced so far.
    std::span<const FifoCycle> trace() const noexcept
    {
        return { cycles.data(), published.load(std::memory_order_acquire) };
    }

    // Report thread: the fill over the cycles traced since the last call (none: the fill as it
    // stands, read from outside), and the trim at the last cycle.
    struct Interval
    {
        FillSummary fill;
        bool flowing = false;
        std::optional<double> trimPpm;
    };
    Interval nextInterval();

    int64_t fill() const noexcept { return fifo.writePos.load() - fifo.readPos.load(); }
    int64_t underruns() const noexcept { return underrunCount.load(std::memory_order_relaxed); }
    int64_t skips() const noexcept { return skipCount.load(std::memory_order_relaxed); }
    // Of those, the ones within kSettleSeconds of the reader's clock after the FIFO first flowed,
    // while the FIFO widens its margin to what the two clocks need.
    int64_t underrunsWhileSettling() const noexcept { return settlingUnderruns.load(std::memory_order_relaxed); }
    int64_t skipsWhileSettling() const noexcept { return settlingSkips.load(std::memory_order_relaxed); }

    static constexpr double kSettleSeconds = 1.0;
    // Frames a reader may consume beyond its clock's share before a jump counts as a skip.
    static constexpr double kSkipSlackFrames = 1024.0;

private:
    const DriftFifo& fifo;

    // Reader thread only, but for the cycles below `published`.
    std::vector<FifoCycle> cycles;
    bool wasFlowing = false;
    int64_t lastClock = 0;
    double lastPosition = 0;
    int64_t stretch = 0;
    int64_t firstFlowClock = -1;
    int64_t sampled = 0;

    std::atomic<size_t> published { 0 };
    std::atomic<int64_t> underrunCount { 0 };
    std::atomic<int64_t> skipCount { 0 };
    std::atomic<int64_t> settlingUnderruns { 0 };
    std::atomic<int64_t> settlingSkips { 0 };

    // Report thread only.
    size_t reported = 0;
};
