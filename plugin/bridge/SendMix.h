#pragma once

#include <cstddef>

//==============================================================================
/**
    The Send device cycle's mix: one client's pulled channels added into one interleaved output
    buffer.

    A layer gives each channel of the buffer at most one source, so every output sample receives at
    most one addition from it and the order across channels does not matter. The caller splits a
    client's slots into layers so that slots routed to the same device channel land in successive
    layers in slot order: every sample then receives its additions in the same order as the plain
    slot-by-slot loop, and the sums are the same bits.

    Built for AVX-512F, AVX2 and the baseline (SSE2 / NEON), picked at load time like the FIFO's
    loops (DriftFifoKernels::activeLevel). Real-time safe: no allocation, no locks, no system calls.
*/
struct SendMix
{
    /** Channels of a buffer a layer can reach: the device channels that are ever written. */
    static constexpr int kMaxLanes = 24;

    /** For every frame i in [from, to) and every channel c < kMaxLanes whose in[c] is not null:
        out[i * stride + c] += in[c][i]. Requires c < stride wherever in[c] is set. */
    static void addLayer (float* out, size_t stride, int from, int to, const float* const* in) noexcept;
};
