// What the live report shows of one FIFO from outside: its fill, the rate trim its reader
// applies, how often the reader ran dry (underruns) and how often it found the ring overfull and
// jumped ahead, dropping what it held (skips).
//
// Threads: sample() runs on the FIFO's reader-side thread (the device I/O thread in Send, right
// after the bridge's pull of the same cycle; the host's render thread in Return), once per cycle
// or block; the rest runs on the report's thread. The reader-side state is published in single
// atomics: underruns on its own, and the pair (reader clock frames, FIFO read position) packed
// into one 64-bit word so the report never sees a frame count from one cycle with a read position
// from another. Both halves are counts modulo 2^32, and only their differences over a report's
// span are used, so relaxed order is enough: each value is self-contained. Each underrun and skip
// is also logged with the reader clock's frame count at the start of its cycle, in a log
// allocated with the meter: the reader-side thread writes an entry, then publishes the count with
// release; events() loads it with acquire and reads only the entries it covers.
#pragma once

#include "bridge/DriftFifo.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

class FifoMeter
{
public:
    explicit FifoMeter(const DriftFifo& meteredFifo) : fifo(meteredFifo) {}

    // Reader-side thread: clockFrames is how many frames the reader's clock has run so far.
    void sample(int64_t clockFrames) noexcept;

    // Report thread.
    int64_t fill() const noexcept { return fifo.writePos.load() - fifo.readPos.load(); }
    bool flowing() const noexcept { return fifo.flowing.load(); }
    int64_t underruns() const noexcept { return underrunCount.load(std::memory_order_relaxed); }
    int64_t skips() const noexcept { return skipCount.load(std::memory_order_relaxed); }
    // Of those, the ones within kSettleSeconds of the reader's clock after the FIFO first flowed,
    // while the FIFO widens its margin to what the two clocks need.
    int64_t underrunsWhileSettling() const noexcept { return settlingUnderruns.load(std::memory_order_relaxed); }
    int64_t skipsWhileSettling() const noexcept { return settlingSkips.load(std::memory_order_relaxed); }

    struct Event
    {
        bool skip = false;       // else an underrun
        int64_t clockFrames = 0; // the reader's clock at the start of the cycle it happened in
    };
    // The underruns and skips so far, in order; the first kMaxEvents of them.
    std::vector<Event> events() const;

    // The reader's trim against the nominal rate ratio, in ppm, over the last few calls (about
    // kWindow report periods) while flowing: how many frames it consumed per frame of its clock,
    // over writerRate / readerRate, less 1. Nothing until two samples while flowing are in.
    std::optional<double> trimPpm();

    static constexpr int kWindow = 4;
    static constexpr int kMaxEvents = 1024;
    static constexpr double kSettleSeconds = 1.0;
    // Frames a reader may consume beyond its clock's share before a jump counts as a skip.
    static constexpr double kSkipSlackFrames = 1024.0;

private:
    static constexpr uint64_t kNotFlowing = ~uint64_t(0);

    const DriftFifo& fifo;

    // Reader-side thread only.
    bool wasFlowing = false;
    int64_t lastClock = 0;
    int64_t lastRead = 0;
    int64_t firstFlowClock = -1;

    std::atomic<int64_t> underrunCount { 0 };
    std::atomic<int64_t> skipCount { 0 };
    std::atomic<int64_t> settlingUnderruns { 0 };
    std::atomic<int64_t> settlingSkips { 0 };
    std::atomic<uint64_t> lastSample { kNotFlowing };
    std::array<Event, kMaxEvents> eventLog{};
    std::atomic<int> eventCount { 0 };

    void logEvent(bool skip, int64_t clockFrames) noexcept;

    // Report thread only: the samples of the last calls, oldest first, and the underrun count
    // when the first was taken (an underrun between two calls starts the window afresh).
    std::array<uint64_t, kWindow + 1> window {};
    int windowSize = 0;
    int64_t windowUnderruns = 0;
};
