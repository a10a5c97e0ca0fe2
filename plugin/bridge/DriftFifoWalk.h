#pragma once

#include <cstdint>

// The resampling loop's phase walk at a steady step: when the fused read loops may run
// (isSteady), and the integer walk of the sixteen-channel AVX-512F build.
namespace DriftFifoWalk
{
// The phase walk in integers. Every phase the walk meets is at least 0.5 (it starts there and
// each frame adds a step of at least 0.5), so it is a whole number of units of 2^-53 and can be
// held exactly as the integer P = phase * 2^53:
//
// - the plain loop subtracts 1.0 per ring frame taken, exactly, which leaves the fraction
//   F = P mod 2^53;
// - it then adds step: the exact sum X = F + step * 2^53 is rounded as a double of that size
//   rounds it, to a multiple of 1 unit below 1.0, of 2 below 2.0 and of 4 below 4.0, ties to even;
// - the interpolation point is F converted to float and scaled by 2^-53, which rounds the same
//   real number as converting the double fraction to float.
//
// Below a step of 1 (base 0) the phase stays in [0.5, 2) and each output frame takes P >> 53 ring
// frames; from 1 to 2 (base 1) it stays in [1, 3) and takes 1 + (P >> 54). The chain from one
// frame to the next is then a few single-cycle integer operations, which run ahead of the vector
// work instead of holding it up the way a floating-point compare and select would.
//
// isSteady: true when a fused loop can run at this step from this phase: a step from 0.5 to 2,
// where every output frame takes a fixed number of ring frames or one more, and a phase in the
// range that step keeps it in.
inline bool isSteady (double step, double phase) noexcept
{
    if (step >= 0.5 && step < 1.0)
        return phase >= 0.5 && phase < 2.0;
    if (step >= 1.0 && step < 2.0)
        return phase >= 1.0 && phase < 3.0;
    return false;
}

constexpr uint64_t kUnitsBelow1 = (uint64_t (1) << 53) - 1;

struct Walk
{
    uint64_t units; // the phase in units of 2^-53
    uint64_t stepUnits;
    int taken;      // ring frames taken so far: the window of the current output frame
};

// Takes the ring frames of one output frame and returns its interpolation point.
template <int Base>
inline float advance (Walk& w) noexcept
{
    const uint64_t p = w.units;
    const uint64_t fraction = p & kUnitsBelow1;
    w.taken += Base == 0 ? (int) (p >> 53) : 1 + (int) (p >> 54);

    const uint64_t x = fraction + w.stepUnits;
    if constexpr (Base == 0)
    {
        // [0.5, 1): exact; [1, 2): to a multiple of 2.
        const uint64_t above1 = x >> 53;
        w.units = (x + (above1 & (x >> 1))) & ~above1;
    }
    else
    {
        // Here the phase and step are both even numbers of units, so x is too: [1, 2) is exact;
        // [2, 3): to a multiple of 4, where x = 4m + 2 is a tie.
        const uint64_t toFour = (x + ((x >> 1) & 2)) & ~uint64_t (3);
        w.units = (x >> 54) != 0 ? toFour : x;
    }
    return (float) (int64_t) fraction * 0x1p-53f;
}
} // namespace DriftFifoWalk
