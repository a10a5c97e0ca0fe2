#pragma once

//==============================================================================
/**
    The sixteen-channel loops of DriftFifo built for AVX-512F, for x86-64 processors that have it
    (the caller checks supported() once, at load time). A ring frame of sixteen channels is one
    512-bit vector. Every lane does exactly the scalar operations in the scalar order and nothing
    is contracted into fused multiply-adds, so the samples are the same bits as the plain loops.
    Real-time safe: no allocation, no locks, no system calls.
*/
struct DriftFifoAvx512
{
#if defined(__x86_64__)
    static bool supported() noexcept;

    /** count output frames at a steady step (see DriftFifoWalk::isSteady): the phase walk of the plain loop fused
        with the interpolation and the turn from frames into planar channels. history holds the
        sixteen channels' last four taps, oldest first, and is left holding the new ones; first is the
        chunk's first ring frame, and 2 * count ring frames from it on must be readable. Output frame
        i of channel c goes to out[c][i], unless out[c] is null. Advances phase and returns the ring
        frames taken. */
    static int readSteady16 (float (*history)[4], const float* first, double step, double& phase, int count,
                             float* const* out) noexcept;

    /** count frames of sixteen planar channels, from frame offset from of each source, into count
        consecutive interleaved ring frames at frames; a null source writes silence. */
    static void write16 (float* frames, const float* const* sources, int from, int count) noexcept;
#endif
};
