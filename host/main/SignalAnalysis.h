// What arrived against what was sent: the sounding span on both sides (first frame that is not
// silent to the last), the received duration's error, and, for the test signal, whether the
// received sines run on without a break.
#pragma once

#include "SignalSource.h"
#include "WavFile.h"

#include <cstdint>
#include <optional>

struct SoundingSpan
{
    int64_t first = -1;
    int64_t last = -1;

    bool sounded() const { return first >= 0; }
    int64_t frames() const { return sounded() ? last - first + 1 : 0; }
};

SoundingSpan soundingSpan(const WavData& audio);

struct Continuity
{
    // Stretches where a received sine breaks off (a jump, a dropped or repeated frame, a gap of
    // silence), counted once each; those within the settling time after the first sound apart.
    int64_t breaks = 0;
    int64_t breaksWhileSettling = 0;
    double firstBreakSeconds = -1; // after the first sound; -1 when none
};

// For the test signal, received at `received.sampleRate`: each channel must satisfy a sine's
// recurrence y[n+1] + y[n-1] = 2 cos(w) y[n] within a small residual, with w fitted to the frames
// around each one since the signal's frequency wanders. Resampling, the FIFO's interpolator and a
// 0.2 % rate trim keep it; any break of the signal does not.
// sentRate is the rate the signal was made at.
Continuity checkContinuity(const WavData& received, double sentRate, const SoundingSpan& span, double settleSeconds);

struct DurationCheck
{
    double sentSeconds = 0;
    double receivedSeconds = 0;
    double errorMs = 0;
    double errorPpm = 0;
};

DurationCheck compareDurations(int64_t sentFrames, double sentRate, int64_t receivedFrames, double receivedRate);
