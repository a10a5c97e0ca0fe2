#include "FifoMeter.h"

#include <algorithm>
#include <cmath>

FifoMeter::FifoMeter(const DriftFifo& meteredFifo, size_t maxCycles) : fifo(meteredFifo), cycles(maxCycles) {}

void FifoMeter::sample(int64_t clockFrames, double seconds, int64_t outputFrame) noexcept
{
    const bool flowing = fifo.flowing.load(std::memory_order_relaxed);
    const int64_t read = fifo.readPos.load(std::memory_order_relaxed);
    // Every output frame moves the reader by its step, in whole frames taken plus the phase; the
    // point it interpolates at lies three frames behind (the interpolator's taps).
    const double position = double(read) + fifo.phase;
    const double writerRate = fifo.writerRate.load(std::memory_order_relaxed);
    const double readerRate = fifo.readerRate.load(std::memory_order_relaxed);
    const double ratio = writerRate / readerRate;
    const int64_t frames = clockFrames - lastClock;
    // The trim moves the step by at most 0.2 %, and slowly: the last cycle's step stands for this
    // one's within a fraction of a frame.
    const double step = lastStep > 0 ? lastStep : ratio;
    if (flowing && firstFlowClock < 0)
        firstFlowClock = clockFrames;
    const bool settling =
        firstFlowClock >= 0 && double(clockFrames - firstFlowClock) < kSettleSeconds * readerRate;
    if (wasFlowing && ! flowing)
    {
        underrunCount.fetch_add(1, std::memory_order_relaxed);
        if (settling)
            settlingUnderruns.fetch_add(1, std::memory_order_relaxed);
        // It delivered frames until its next point lay beyond what the writer had written; the
        // rest of the block is silence.
        const double delivered = std::clamp((position - lastPosition) / step, 0.0, double(frames));
        open = {};
        open.clockFrames = lastClock;
        open.receivedFrame = outputFrame + std::llround(delivered);
        open.restarted = false;
        open.fromWriterFrame = position - kTaps;
        openSince = clockFrames;
        openClock.store(open.clockFrames, std::memory_order_relaxed);
        openReceived.store(open.receivedFrame, std::memory_order_relaxed);
        openFrom.store(open.fromWriterFrame, std::memory_order_relaxed);
        openPublished.store(true, std::memory_order_release);
    }
    if (! wasFlowing && flowing && openSince >= 0)
    {
        // A restart a target behind the writer: its first frame was the start position itself,
        // and each frame since moved it by the nominal step (the controller starts afresh).
        const double start = position - kTaps - double(frames) * ratio;
        open.silenceFrames = outputFrame - open.receivedFrame;
        open.restarted = true;
        open.writerFrames = std::max(0.0, start - open.fromWriterFrame);
        openPublished.store(false, std::memory_order_relaxed);
        logEvent(open);
        openSince = -1;
        lastStep = 0;
    }
    bool skipped = false;
    if (wasFlowing && flowing)
    {
        // A flowing reader consumes its clock's frames times the rate ratio, trimmed by at most
        // 0.2 %; a resynchronisation after an overrun jumps thousands of frames further.
        const double expected = double(frames) * ratio;
        skipped = position - lastPosition > expected * 1.01 + kSkipSlackFrames;
        if (skipped)
        {
            skipCount.fetch_add(1, std::memory_order_relaxed);
            if (settling)
                settlingSkips.fetch_add(1, std::memory_order_relaxed);
            // The jump comes before the pull's first frame.
            Event e;
            e.skip = true;
            e.clockFrames = lastClock;
            e.receivedFrame = outputFrame;
            e.fromWriterFrame = lastPosition - kTaps;
            e.writerFrames = position - lastPosition - double(frames) * step;
            logEvent(e);
        }
        else if (frames > 0 && position == lastPosition)
        {
            Event e;
            e.idle = true;
            e.clockFrames = lastClock;
            e.receivedFrame = outputFrame;
            e.silenceFrames = frames;
            e.fromWriterFrame = position - kTaps;
            logEvent(e);
        }
        else if (frames > 0)
            lastStep = (position - lastPosition) / double(frames);
    }
    if (! flowing && openSince >= 0)
        openEnd.store(outputFrame + frames, std::memory_order_relaxed);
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
        c.outputFrame = outputFrame;
        c.position = position;
        c.ratio = ratio;
        c.stretch = stretch;
        c.fill = int32_t(fifo.writePos.load(std::memory_order_acquire) - read);
        c.flowing = flowing;
        published.store(n + 1, std::memory_order_release);
    }
    ++sampled;
}

void FifoMeter::logEvent(const Event& e) noexcept
{
    const int n = eventCount.load(std::memory_order_relaxed);
    if (n == kMaxEvents)
        return;
    eventLog[size_t(n)] = e;
    eventCount.store(n + 1, std::memory_order_release);
}

std::vector<FifoMeter::Event> FifoMeter::events() const
{
    const int n = eventCount.load(std::memory_order_acquire);
    std::vector<Event> all(eventLog.begin(), eventLog.begin() + n);
    if (openPublished.load(std::memory_order_acquire))
    {
        Event e;
        e.clockFrames = openClock.load(std::memory_order_relaxed);
        e.receivedFrame = openReceived.load(std::memory_order_relaxed);
        e.silenceFrames = std::max<int64_t>(0, openEnd.load(std::memory_order_relaxed) - e.receivedFrame);
        e.restarted = false;
        e.fromWriterFrame = openFrom.load(std::memory_order_relaxed);
        all.push_back(e);
    }
    return all;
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
