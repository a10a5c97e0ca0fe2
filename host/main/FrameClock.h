// Records, on a device client's I/O thread, where its frames fall on the host's clock: the time
// stamp of the first cycle, and of every cycle whose sample time does not follow on from the
// frames before it (the device restarted, or the server resynchronised a late thread).
//
// Threads: note() runs on the one I/O thread that runs the client's cycles; it neither allocates
// nor waits. Each anchor is written whole into storage allocated up front and then published by
// a release store of the count; times() loads the count with acquire and reads only anchors
// below it, which never change again. Beyond kMaxAnchors breaks, later ones are not recorded and
// the last piece runs on.
#pragma once

#include "FrameTimes.h"

#include <CoreAudio/AudioHardware.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class FrameClock
{
public:
    // I/O thread: the cycle's frames, from the client's frame firstFrame on, stand at `stamp`.
    void note(int64_t firstFrame, const AudioTimeStamp& stamp) noexcept;

    // Any thread: the frames' times on the job's clock, which started at host time originTicks,
    // for a stream at `rate`.
    FrameTimes times(uint64_t originTicks, double rate) const;

    // Any thread: where the frames stand in the device's sample time, one run per anchor.
    struct Run
    {
        int64_t frame = 0;
        int64_t sampleTime = 0;
    };
    std::vector<Run> sampleTimes() const;

    static constexpr size_t kMaxAnchors = 64;

private:
    struct Anchor
    {
        int64_t frame = 0;
        double sampleTime = 0;
        uint64_t hostTime = 0;
    };

    std::array<Anchor, kMaxAnchors> anchors {};
    std::atomic<size_t> count { 0 };
};
