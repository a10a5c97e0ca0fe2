#include "FifoMeter.h"

#include <algorithm>

namespace
{
uint32_t clockPart(uint64_t packed) { return uint32_t(packed >> 32); }
uint32_t readPart(uint64_t packed) { return uint32_t(packed); }
} // namespace

void FifoMeter::sample(int64_t clockFrames) noexcept
{
    const bool flowing = fifo.flowing.load(std::memory_order_relaxed);
    const int64_t read = fifo.readPos.load(std::memory_order_relaxed);
    if (flowing && firstFlowClock < 0)
        firstFlowClock = clockFrames;
    const bool settling = firstFlowClock >= 0
                       && double(clockFrames - firstFlowClock)
                              < kSettleSeconds * fifo.readerRate.load(std::memory_order_relaxed);
    if (wasFlowing && ! flowing)
    {
        underrunCount.fetch_add(1, std::memory_order_relaxed);
        logEvent(false, lastClock);
        if (settling)
            settlingUnderruns.fetch_add(1, std::memory_order_relaxed);
    }
    if (wasFlowing && flowing)
    {
        // A flowing reader consumes its clock's frames times the rate ratio, trimmed by at most
        // 0.2 %; a resynchronisation after an overrun jumps thousands of frames further.
        const double expected =
            double(clockFrames - lastClock) * fifo.writerRate.load(std::memory_order_relaxed)
            / fifo.readerRate.load(std::memory_order_relaxed);
        if (double(read - lastRead) > expected * 1.01 + kSkipSlackFrames)
        {
            skipCount.fetch_add(1, std::memory_order_relaxed);
            logEvent(true, lastClock);
            if (settling)
                settlingSkips.fetch_add(1, std::memory_order_relaxed);
        }
    }
    wasFlowing = flowing;
    lastClock = clockFrames;
    lastRead = read;

    const uint64_t packed = flowing ? (uint64_t(uint32_t(clockFrames)) << 32) | uint32_t(read)
                                    : kNotFlowing;
    lastSample.store(packed, std::memory_order_relaxed);
}

void FifoMeter::logEvent(bool skip, int64_t clockFrames) noexcept
{
    const int n = eventCount.load(std::memory_order_relaxed);
    if (n == kMaxEvents)
        return;
    eventLog[size_t(n)] = { skip, clockFrames };
    eventCount.store(n + 1, std::memory_order_release);
}

std::vector<FifoMeter::Event> FifoMeter::events() const
{
    const int n = eventCount.load(std::memory_order_acquire);
    return { eventLog.begin(), eventLog.begin() + n };
}

std::optional<double> FifoMeter::trimPpm()
{
    const int64_t restarts = underruns();
    const uint64_t last = lastSample.load(std::memory_order_relaxed);
    if (last == kNotFlowing || restarts != windowUnderruns)
    {
        windowSize = 0;
        windowUnderruns = restarts;
    }
    if (last == kNotFlowing)
        return std::nullopt;
    if (windowSize == int(window.size()))
    {
        std::copy(window.begin() + 1, window.end(), window.begin());
        --windowSize;
    }
    window[size_t(windowSize++)] = last;

    const uint64_t first = window[0];
    const uint32_t clock = clockPart(last) - clockPart(first);
    const uint32_t consumed = readPart(last) - readPart(first);
    if (clock == 0)
        return std::nullopt;
    const double ratio = fifo.writerRate.load() / fifo.readerRate.load();
    return (double(consumed) / double(clock) / ratio - 1.0) * 1e6;
}
