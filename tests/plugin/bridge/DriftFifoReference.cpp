/*
 * Gives a plain, frame-by-frame push and pull that act directly on a DriftFifo's fields. Push
 * copies frames into the interleaved ring as far as free space allows. It then bumps seq around
 * the update of pushPos and pushTime and stores writePos last. Pull stays silent until the fill
 * reaches a target, then starts there and resamples with a Catmull-Rom interpolator over a
 * four-frame history per channel. A proportional-integral loop on a smoothed fill estimate trims
 * the step. Running dry stops the fifo, and too large a fill jumps the read position back to the
 * target.
 */
#include "DriftFifoReference.h"

#include <mach/mach_time.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Time in seconds, taking the clock's ticks as nanoseconds.
double now() { return (double) mach_absolute_time() / 1e9; }

// Interpolates between h[1] and h[2]: t = 0 gives h[1] and t = 1 gives h[2]. The bracketing fixes
// the order of float operations, which the bit-for-bit comparison relies on.
float catmullRom (const float* h, float t)
{
    const float a1 = 0.5f * h[2] - 0.5f * h[0];
    const float a2 = ((h[0] - 2.5f * h[1]) + 2.0f * h[2]) - 0.5f * h[3];
    const float a3 = ((-0.5f * h[0] + 1.5f * h[1]) - 1.5f * h[2]) + 0.5f * h[3];
    return ((a3 * t + a2) * t + a1) * t + h[1];
}

void silence (float* const* outputs, int numOutputs, int from, int to)
{
    for (int j = 0; j < numOutputs; ++j)
        if (outputs[j] != nullptr)
            for (int i = from; i < to; ++i)
                outputs[j][i] = 0.0f;
}
} // namespace

void referencePush (DriftFifo& f, const float* const* inputs, int numInputs, int frames)
{
    if (frames <= 0 || f.data.empty())
        return;

    f.maxPushFrames = std::max (f.maxPushFrames.load(), frames);
    const int64_t w = f.writePos;
    // Free space clamped to [0, frames]. With capacity 8192, readPos 1000 and writePos 9000, only
    // 192 frames are free, so a push of 512 writes 192 and drops the rest.
    const int64_t m = std::clamp<int64_t> (f.readPos + f.capacity - w, 0, frames);

    for (int64_t k = 0; k < m; ++k)
    {
        const int64_t s = (w + k) % f.capacity;
        for (int c = 0; c < f.numChannels; ++c)
            f.data[(size_t) (s * f.numChannels + c)] = (c < numInputs && inputs[c] != nullptr) ? inputs[c][k] : 0.0f;
    }

    // seq is odd while pushPos and pushTime are being changed and even again afterwards.
    ++f.seq;
    f.pushPos = w + m;
    f.pushTime = now();
    ++f.seq;
    f.writePos = w + m;
}

void referencePull (DriftFifo& f, float* const* outputs, int numOutputs, int n)
{
    if (n <= 0)
        return;
    if (f.data.empty())
    {
        silence (outputs, numOutputs, 0, n);
        return;
    }

    f.maxPullFrames = std::max (f.maxPullFrames, n);
    const double t = now();
    const double ratio = f.writerRate / f.readerRate;
    const int64_t W = f.writePos;
    const int largestPush = std::max (f.maxPushFrames.load(), 64);
    // The target is the largest pull in writer frames plus the largest push, 128 and extraMargin,
    // capped at 45% of capacity. At 44100 to 48000 with pulls of 480 and pushes of 441, that is
    // 441 + 441 + 128 = 1010.
    const double target = std::min (0.45 * f.capacity,
                                    f.extraMargin + (std::max (f.maxPullFrames, 64) * ratio + largestPush + 128));
    int64_t readPos = f.readPos;
    const int64_t fill = W - readPos;

    if (! f.running)
    {
        if ((double) fill < target)
        {
            silence (outputs, numOutputs, 0, n);
            f.flowing = false;
            return;
        }
        // Started so that the estimate below meets the target; the integral carries over.
        const double lead = std::min (std::floor (std::clamp (t - f.pushTime, 0.0, 0.1) * f.writerRate),
                                      (double) largestPush);
        readPos = W - (int64_t) (target - lead);
        f.running = true;
        f.startTime = t;
        // A phase of 3 makes the first output fetch three frames into the zeroed history, so
        // interpolation starts between the first and second frames.
        f.phase = 3.0;
        std::memset (f.history, 0, sizeof (f.history));
        f.fillEstimate = target;
    }
    else if ((double) fill > std::min (2 * target + 4096, (double) (f.capacity - largestPush)))
    {
        readPos = W - (int64_t) target;
        f.fillEstimate = target;
        f.integral = 0.0;
    }

    const double blk = n / f.readerRate;
    // The smoothing weight is twice the block's length in seconds, capped at 1; 480 frames at 48
    // kHz give 0.02.
    const double alpha = std::min (2 * blk, 1.0);
    const double dt = std::clamp (t - f.pushTime, 0.0, 0.1);
    const double est = dt * f.writerRate + (double) (f.pushPos - readPos);
    f.fillEstimate = f.fillEstimate + alpha * (est - f.fillEstimate);
    // err is the fill's distance from the target, in seconds of writer audio. The integral is
    // capped at ±0.001 and the correction at ±0.002, so the step moves at most 0.2% away from the
    // plain ratio.
    const double err = (f.fillEstimate - target) / f.writerRate;
    f.integral = std::clamp (f.integral + 0.0025000000000000005 * err * blk, -0.001, 0.001);
    const double correction = std::clamp (0.1 * err + f.integral, -0.002, 0.002);
    const double step = ratio * (1 + correction);

    for (int i = 0; i < n; ++i)
    {
        while (f.phase >= 1.0)
        {
            // If it runs dry within 1 s of starting while the writer is still pushing, extraMargin
            // grows by 256 up to 4096. Either way the fifo stops with readPos at W, and the rest
            // of the block is silent.
            if (readPos >= W)
            {
                if (t - f.startTime < 1.0 && t - f.pushTime < 0.1)
                    f.extraMargin = std::min (f.extraMargin, 3840) + 256;
                f.running = false;
                f.flowing = false;
                f.readPos = W;
                silence (outputs, numOutputs, i, n);
                return;
            }
            const int64_t s = readPos % f.capacity;
            for (int c = 0; c < f.numChannels; ++c)
            {
                f.history[c][0] = f.history[c][1];
                f.history[c][1] = f.history[c][2];
                f.history[c][2] = f.history[c][3];
                f.history[c][3] = f.data[(size_t) (s * f.numChannels + c)];
            }
            ++readPos;
            f.phase -= 1.0;
        }

        const float tf = (float) f.phase;
        for (int j = 0; j < numOutputs; ++j)
            if (outputs[j] != nullptr)
                outputs[j][i] = j < f.numChannels ? catmullRom (f.history[j], tf) : 0.0f;

        f.phase += step;
    }

    // readPos is stored back only on this path; the underrun path sets it to W instead.
    f.readPos = readPos;
    f.flowing = true;
}
