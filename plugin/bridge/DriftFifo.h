#pragma once

#include "bridge/CacheLineAllocator.h"

#include <atomic>
#include <cstdint>
#include <vector>

//==============================================================================
/**
    Single-producer single-consumer ring of interleaved float frames that joins two independent
    audio clocks. The writer pushes at writerRate and never resamples; the reader pulls at
    readerRate through a 4-point Catmull-Rom interpolator whose step is the nominal rate ratio
    trimmed by a proportional-integral controller that holds the buffered frames near a target.
    The reader pre-fills before it starts, jumps back to the target after an overrun, falls back
    to pre-filling after an underrun (widening its margin when that happens soon after a start)
    and publishes whether audio is flowing.

    Threads and memory orders:
    - One writer thread calls push; one reader thread calls pull. Neither locks, waits or
      allocates; each reads the steady clock once per call (mach_absolute_time).
    - writePos: stored only by the writer, with release after the frames are in the ring; the
      reader loads it with acquire, so every frame below it is visible.
    - readPos: stored only by the reader, with release once it has finished with the frames below
      it; the writer loads it with acquire, so it never overwrites a frame still being read.
    - pushPos and pushTime form a sequence-locked record: the writer increments seq (a full-barrier
      read-modify-write), stores both relaxed, increments seq again and only then publishes
      writePos. The reader loads seq with acquire before and after its relaxed loads of the two
      and accepts them when seq was even and unchanged, trying at most four times (the fourth
      attempt is used as it is). The check catches the writer in mid-update; a torn pair that
      slips through only nudges the smoothed fill estimate for one block, which the controller
      tolerates, so relaxed is enough for the two fields themselves.
    - maxPushFrames: raised by the writer with compare-and-swap, read relaxed by the reader (a
      stale value only shifts the target by a block for one call).
    - writerRate, readerRate: stored by the owner on any thread at any time, loaded relaxed and
      afresh wherever pull uses them; each is a self-contained value. flowing: stored relaxed by
      the reader for the window, which only displays it.
    - Every other field belongs to the reader, except numChannels, capacity and data, which only
      reset changes. reset must never overlap a push or a pull of the same FIFO.
*/
struct DriftFifo
{
    int32_t numChannels = 0;
    int32_t capacity = 0;
    std::vector<float, CacheLineAllocator<float>> data;
    std::atomic<int64_t> writePos { 0 };
    std::atomic<int64_t> readPos { 0 };
    std::atomic<double> writerRate { 48000.0 };
    std::atomic<double> readerRate { 48000.0 };
    std::atomic<int32_t> maxPushFrames { 0 };
    std::atomic<uint32_t> seq { 0 };
    std::atomic<int64_t> pushPos { 0 };
    std::atomic<double> pushTime { 0.0 };
    int32_t maxPullFrames = 0;
    int32_t extraMargin = 0;
    double startTime = -100.0;
    bool running = false;
    double phase = 3.0;
    float history[24][4] {};
    double integral = 0.0;
    double fillEstimate = 0.0;
    std::atomic<bool> flowing { false };

    static constexpr int32_t kCapacity = 32768;
    static constexpr int32_t kMaxChannels = 16;

    /** Sizes and clears the ring for numChannels (1 to 16) channels. Allocates; never call it
        while a push or pull of this FIFO may be running. */
    void reset (int numChannels);

    /** Writer side: appends frames frames, channel c of frame k read from inputs[c][k]; channels
        beyond numInputs or with a null pointer are written as silence. Frames that do not fit are
        dropped. */
    void push (const float* const* inputs, int numInputs, int frames) noexcept;

    /** Reader side: writes frames resampled frames into every non-null outputs[j], j < numOutputs;
        outputs at or beyond numChannels, and whatever cannot be delivered, receive silence. */
    void pull (float* const* outputs, int numOutputs, int frames) noexcept;
};
