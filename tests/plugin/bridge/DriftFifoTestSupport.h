#pragma once

#include "bridge/DriftFifo.h"

#include <platform/VirtualClock.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// Virtual time for one test: mach_absolute_time moves only when the test advances it.
struct VirtualClockScope
{
    explicit VirtualClockScope (uint64_t startTicks = 1'000'000'000'000ull) { VirtualClock_Enable (startTicks); }
    ~VirtualClockScope() { VirtualClock_Disable(); }
    VirtualClockScope (const VirtualClockScope&) = delete;
    VirtualClockScope& operator= (const VirtualClockScope&) = delete;
};

// Planar channel buffers with the pointer array push and pull take.
struct PlanarBuffer
{
    PlanarBuffer (int numChannels, int numFrames)
        : channels ((size_t) numChannels, std::vector<float> ((size_t) numFrames, 0.0f)),
          pointers ((size_t) numChannels)
    {
        for (size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data();
    }

    float* const* out() { return pointers.data(); }
    const float* const* in() const { return pointers.data(); }
    int numChannels() const { return (int) channels.size(); }
    float& at (int c, int i) { return channels[(size_t) c][(size_t) i]; }

    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers;
};

// Pushes frames [from, from + count) of a signal whose channel c at frame k is
// (k + 1) * (c + 1): an exact, strictly rising ramp per channel, so a delivered sample names the
// ring frame it came from.
inline void pushRamp (DriftFifo& fifo, int numChannels, int64_t from, int count)
{
    PlanarBuffer block (numChannels, count);
    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < count; ++k)
            block.at (c, k) = (float) ((from + k + 1) * (c + 1));
    fifo.push (block.in(), numChannels, count);
}

inline float rampValue (int64_t frame, int channel = 0) { return (float) ((frame + 1) * (channel + 1)); }

// The target fill the reader aims at, from the FIFO's own fields.
inline double targetFill (const DriftFifo& fifo)
{
    const double ratio = fifo.writerRate.load() / fifo.readerRate.load();
    const int largestPush = std::max (fifo.maxPushFrames.load(), 64);
    return std::min (0.45 * fifo.capacity,
                     fifo.extraMargin + (std::max (fifo.maxPullFrames, 64) * ratio + largestPush + 128.0));
}

// The trim the controller applies with its current state.
inline double trimOf (const DriftFifo& fifo)
{
    const double err = (fifo.fillEstimate - targetFill (fifo)) / fifo.writerRate.load();
    return std::clamp (0.1 * err + fifo.integral, -0.002, 0.002);
}

// A writer and a reader locked to one virtual instant per block, with the writer's blocks chosen
// so that the controller's estimate equals the target at every pull: the trim stays exactly 0
// and the reader steps exactly one frame per output frame. Blocks of 512 frames after a first
// block of 514 give a target of 512 + 514 + 128 = 1154; the reader starts at frame 384 on its
// third pull and takes 514 frames there (the start phase of 3), which the 514-frame push right
// after it makes up for.
struct LockedStream
{
    using Signal = float (*) (int64_t frame, int channel);

    LockedStream (DriftFifo& f, int channels, Signal s = &rampValue)
        : fifo (f), numChannels (channels), signal (s), out (channels, 512)
    {
        fifo.reset (numChannels);
    }

    void push (int frames)
    {
        PlanarBuffer block (numChannels, frames);
        for (int c = 0; c < numChannels; ++c)
            for (int k = 0; k < frames; ++k)
                block.at (c, k) = signal (written + k, c);
        fifo.push (block.in(), numChannels, frames);
        written += frames;
    }

    void pull() { fifo.pull (out.out(), numChannels, 512); }

    // Pre-fill, start, and the catch-up block: afterwards every push (512) + pull is settled, and
    // the next pull delivers from frame firstFrame + 1024.
    void start()
    {
        push (514);
        pull();
        push (512);
        pull();
        push (512);
        pull();
        push (514);
        pull();
    }

    void block()
    {
        push (512);
        pull();
    }

    static constexpr double kTarget = 1154.0;
    static constexpr int64_t firstFrame = 384;

    DriftFifo& fifo;
    int numChannels;
    Signal signal;
    PlanarBuffer out;
    int64_t written = 0;
};
