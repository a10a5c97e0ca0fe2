/*
 * Keeps an anchor only where a cycle's sample time breaks from the frames noted before it. It then
 * turns those anchors into seconds on the job's clock, or into runs of device sample time.
 */
#include "FrameClock.h"

#include <cmath>

void FrameClock::note(int64_t firstFrame, const AudioTimeStamp& stamp) noexcept
{
    const size_t n = count.load(std::memory_order_relaxed);
    if (n > 0)
    {
        const Anchor& last = anchors[n - 1];
        // Example: the last anchor is frame 0 at sample 1000, and this cycle is frame 512 at
        // sample 1512; both differ by 512, so no anchor is added.
        if (stamp.mSampleTime - last.sampleTime == double(firstFrame - last.frame))
            return; // follows on
    }
    if (n == kMaxAnchors)
        return;
    anchors[n] = { firstFrame, stamp.mSampleTime, stamp.mHostTime };
    count.store(n + 1, std::memory_order_release);
}

FrameTimes FrameClock::times(uint64_t originTicks, double rate) const
{
    FrameTimes t;
    t.rate = rate;
    const size_t n = count.load(std::memory_order_acquire);
    for (size_t i = 0; i < n; ++i)
        // Ticks are nanoseconds on this platform.
        t.anchors.push_back({ anchors[i].frame, (double(anchors[i].hostTime) - double(originTicks)) * 1e-9 });
    return t;
}

std::vector<FrameClock::Run> FrameClock::sampleTimes() const
{
    std::vector<Run> runs;
    const size_t n = count.load(std::memory_order_acquire);
    for (size_t i = 0; i < n; ++i)
        runs.push_back({ anchors[i].frame, int64_t(std::llround(anchors[i].sampleTime)) });
    return runs;
}
