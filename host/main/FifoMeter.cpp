#include "FifoMeter.h"

#include <algorithm>

FifoMeter::FifoMeter(const DriftFifo& meteredFifo, size_t maxCycles) : fifo(meteredFifo), cycles(maxCycles) {}

void FifoMeter::sample(int64_t clockFrames, double seconds) noexcept
{
    const bool flowing = fifo.flowing.load(std::memory_order_relaxed);
    const int64_t read = fifo.readPos.load(std::memory_order_relaxed);
    // Every output frame moves the reader by its step, in whole frames taken plus the phase.
    const double position = double(read) + fifo.phase;
    const double writerRate = fifo.writerRate.load(std::memory_order_relaxed);
    const double readerRate = fifo.readerRate.load(std::memory_order_relaxed);
    if (flowing && firstFlowClock < 0)
        firstFlowClock = clockFrames;
    const bool settling =
        firstFlowClock >= 0 && double(clockFrames - firstFlowClock) < kSettleSeconds * readerRate;
    if (wasFlowing && ! flowing)
    {
        underrunCount.fetch_add(1, std::memory_order_relaxed);
        if (settling)
            settlingUnderruns.fetch_add(1, std::memory_order_relaxed);
    }
    bool skipped = false;
    if (wasFlowing && flowing)
    {
        // A flowing reader consumes its clock's frames times the rate ratio, trimmed by at most
        // 0.2 %; a resynchronisation after an overrun jumps thousands of frames further.
        const double expected = double(clockFrames - lastClock) * writerRate / readerRate;
        skipped = position - lastPosition > expected * 1.01 + kSkipSlackFrames;
        if (skipped)
        {
            skipCount.fetch_add(1, std::memory_order_relaxed);
            if (settling)
                settlingSkips.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (flowing && (! wasFlowing || skipped))
        stretch = sampled;
    wasFlowing = flowing;
    lastClock = clockFrames;
    lastPosition = position;

    const size_t n = published.load(std::memory_order_relaxed);
    if (n < cycles.size())
    {
        FifoCycle& c = cycles[n];
        c.seconds = seconds;
        c.clockFrames = clockFrames;
        c.position = position;
        c.ratio = writerRate / readerRate;
        c.stretch = stretch;
        c.fill = int32_t(fifo.writePos.load(std::memory_order_acquire) - read);
        c.flowing = flowing;
        published.store(n + 1, std::memory_order_release);
    }
    ++sampled;
}

FifoMeter::Interval FifoMeter::nextInterval()
{
    const auto all = trace();
    Interval interval;
    interval.fill = summariseFill(all.subspan(std::min(reported, all.size())));
    if (interval.fill.cycles == 0)
    {
        const auto now = int32_t(fill());
        interval.fill = { 0, double(now), now, now };
        interval.flowing = fifo.flowing.load(std::memory_order_relaxed);
    }
    else
        interval.flowing = all.back().flowing;
    if (! all.empty())
        interval.trimPpm = trimPpmAt(all, all.size() - 1);
    reported = all.size();
    return interval;
}
