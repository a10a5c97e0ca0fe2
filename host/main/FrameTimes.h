// Where a stream's frames fall on the job's clock (Timeline::seconds): in pieces, each a run of
// frames at the stream's rate from an anchor, a new piece wherever the stream's time did not
// follow on from the last (a device that restarted or resynchronised after a stall).
//
// Host-side frames follow the block schedule: frame k of what the host renders or records is due
// k frames of the host's clock after its first block. Device-side frames are anchored at the
// device cycles' time stamps (FrameClock).
#pragma once

#include <cstdint>
#include <vector>

struct FrameTimes
{
    struct Anchor
    {
        int64_t frame = 0;
        double seconds = 0;
    };

    double rate = 0;             // frames per second of the job's clock
    std::vector<Anchor> anchors; // ascending in frame and in time

    // A single piece: frame `frame` at `seconds`.
    static FrameTimes from(int64_t frame, double seconds, double rate);

    // Frame f as frame f - frames: a stream of which this one plays `frames` frames of lead first.
    FrameTimes shifted(int64_t frames) const;

    double secondsOf(int64_t frame) const;
    // The first frame at or after `seconds` (frames of a piece that ended before the next began
    // lie before that next piece's time).
    int64_t frameAt(double seconds) const;
};
