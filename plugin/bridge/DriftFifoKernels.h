#pragma once

#include <cstdint>

//==============================================================================
/**
    The per-frame loops of DriftFifo: interleaving pushed channels into the ring, and the
    interpolating read. Real-time safe: no allocation, no locks, no system calls.
*/
struct DriftFifoKernels
{
    /** Writes frames [0, count) of the planar inputs into the ring at absolute frame position
        writePos (wrapped by capacity, a power of two). Missing or null inputs write silence. */
    static void writeFrames (float* ring, int numChannels, int capacity, int64_t writePos,
                             const float* const* inputs, int numInputs, int count) noexcept;

    /** The resampling loop: for each output frame, takes ring frames into the history while
        phase >= 1, then interpolates every output channel below numChannels at phase, then
        advances phase by step. Stops when it needs a frame at or past writePos. Updates history,
        readPos and phase and returns the number of output frames written (frames unless it ran
        dry). Outputs at or beyond numChannels are left untouched. */
    static int readFrames (const float* ring, int numChannels, int capacity, int64_t writePos, double step,
                           float (*history)[4], int64_t& readPos, double& phase,
                           float* const* outputs, int numOutputs, int frames) noexcept;

    /** The builds of the loops, narrowest first: the baseline (SSE2 on x86-64, NEON on arm64),
        AVX2 and AVX-512F. */
    enum class Level
    {
        baseline,
        avx2,
        avx512
    };

    /** The widest build this processor can run, found when the library loads. */
    static Level widestSupported() noexcept;

    /** The build in use: the widest supported one, or lower while a test limits it. */
    static Level activeLevel() noexcept;

    /** Keeps every call at or below the given build (the widest supported one stays the ceiling).
        For tests, which prove every build gives the same samples. */
    static void limitLevel (Level widest) noexcept;

    /** 4-point Catmull-Rom through taps h (oldest first) at t in [0, 1), in single precision and
        in this exact order of operations, so every build gives the same samples. */
    static inline float catmullRom (const float* h, float t) noexcept
    {
        const float a1 = 0.5f * h[2] - 0.5f * h[0];
        const float a2 = ((h[0] - 2.5f * h[1]) + 2.0f * h[2]) - 0.5f * h[3];
        const float a3 = ((-0.5f * h[0] + 1.5f * h[1]) - 1.5f * h[2]) + 0.5f * h[3];
        return ((a3 * t + a2) * t + a1) * t + h[1];
    }
};
