#pragma once

//==============================================================================
/**
    The Send render's per-channel passes over a block: the steady gain with the block's peak in the
    same pass, and the peak alone after a ramp.

    The peak is the largest magnitude in the block, which is what the larger of the block's maximum
    and its negated minimum comes to; a NaN sample never decides it. Built for AVX-512F, AVX2 and
    the baseline (SSE2 / NEON), picked at load time like the FIFO's loops; every build gives the
    same bits as the plain loop (each product is one multiply, and the largest magnitude is an
    exact choice among the samples). Real-time safe: no allocation, no locks, no system calls.
*/
struct SendGain
{
    /** out[k] = gain * in[k] for k < length (at least 1); returns the largest |out[k]|. */
    static float applySteady (const float* in, float* out, int length, float gain) noexcept;

    /** The largest |x[k]| for k < length (at least 1). */
    static float peak (const float* x, int length) noexcept;
};
