#include "bridge/DriftFifoAvx512.h"

#include "bridge/DriftFifoWalk.h"

#if defined(__x86_64__)

#include <cstdint>

// Only the functions marked with VANTREL_AVX512 may use AVX-512 instructions; nothing here is
// reached unless supported() said yes.
#include "bridge/Avx512Shuffles.h"

namespace
{
using namespace vantrel_avx512;

// Sixteen frames of silence, read in place of a missing source.
alignas (64) const float kSilence[16] {};

// The history (per channel four taps, oldest first) as four interleaved tap frames: frame f,
// channel c is history[c][f], which sits at 4c + f of the sixteen rows read as one line.
VANTREL_AVX512_INLINE void historyToFrames (const float (*history)[4], float* frames) noexcept
{
    const float* line = history[0];
    const __m512 low0 = _mm512_loadu_ps (line), low1 = _mm512_loadu_ps (line + 16);
    const __m512 high0 = _mm512_loadu_ps (line + 32), high1 = _mm512_loadu_ps (line + 48);

    for (int f = 0; f < 4; ++f)
    {
        // Lanes 0..7 pick channels 0..7 (or 8..15) of tap f; the upper lanes are not used.
        const __m512i pick = _mm512_add_epi32 (_mm512_set_epi32 (0, 0, 0, 0, 0, 0, 0, 0, 28, 24, 20, 16, 12, 8, 4, 0),
                                               _mm512_set1_epi32 (f));
        const __m512 low = _mm512_permutex2var_ps (low0, pick, low1);
        const __m512 high = _mm512_permutex2var_ps (high0, pick, high1);
        _mm512_storeu_ps (frames + 16 * f, shuffleQuarters<0x44> (low, high));
    }
}

// The other way: four tap frames into the history.
VANTREL_AVX512_INLINE void framesToHistory (const __m512* frames, float (*history)[4]) noexcept
{
    float* line = history[0];
    for (int m = 0; m < 4; ++m)
    {
        // Lane 4j + k of line quarter m is channel 4m + j of frame k: frames 0 and 1 give the even
        // and odd lanes of one pick, frames 2 and 3 of another, and a blend keeps k >= 2 from the
        // second.
        const __m512i pick = _mm512_add_epi32 (
            _mm512_set_epi32 (19, 3, 19, 3, 18, 2, 18, 2, 17, 1, 17, 1, 16, 0, 16, 0), _mm512_set1_epi32 (4 * m));
        const __m512 early = _mm512_permutex2var_ps (frames[0], pick, frames[1]);
        const __m512 late = _mm512_permutex2var_ps (frames[2], pick, frames[3]);
        _mm512_storeu_ps (line + 16 * m, _mm512_mask_blend_ps ((__mmask16) 0xcccc, early, late));
    }
}
} // namespace

bool DriftFifoAvx512::supported() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f");
}

namespace
{
using DriftFifoWalk::advance;
using DriftFifoWalk::Walk;

// One output frame: takes its ring frames, then interpolates all sixteen channels.
template <int Base>
VANTREL_AVX512_INLINE __m512 nextFrame (Walk& w, const float* head, const float* first) noexcept
{
    const float t = advance<Base> (w);
    const float* p = w.taken < 4 ? head + 16 * w.taken : first + 16 * (w.taken - 4);
    const __m512 h0 = _mm512_loadu_ps (p), h1 = _mm512_loadu_ps (p + 16);
    const __m512 h2 = _mm512_loadu_ps (p + 32), h3 = _mm512_loadu_ps (p + 48);
    const __m512 tv = _mm512_set1_ps (t);
    const __m512 half = _mm512_set1_ps (0.5f), minusHalf = _mm512_set1_ps (-0.5f);
    const __m512 oneAndHalf = _mm512_set1_ps (1.5f), two = _mm512_set1_ps (2.0f);
    const __m512 twoAndHalf = _mm512_set1_ps (2.5f);

    const __m512 a1 = _mm512_sub_ps (_mm512_mul_ps (half, h2), _mm512_mul_ps (half, h0));
    const __m512 a2 = _mm512_sub_ps (
        _mm512_add_ps (_mm512_sub_ps (h0, _mm512_mul_ps (twoAndHalf, h1)), _mm512_mul_ps (two, h2)),
        _mm512_mul_ps (half, h3));
    const __m512 a3 = _mm512_add_ps (
        _mm512_sub_ps (_mm512_add_ps (_mm512_mul_ps (minusHalf, h0), _mm512_mul_ps (oneAndHalf, h1)),
                       _mm512_mul_ps (oneAndHalf, h2)),
        _mm512_mul_ps (half, h3));
    return _mm512_add_ps (
        _mm512_mul_ps (_mm512_add_ps (_mm512_mul_ps (_mm512_add_ps (_mm512_mul_ps (a3, tv), a2), tv), a1), tv), h1);
}

template <int Base>
VANTREL_AVX512_INLINE void readFrames (Walk& w, const float* head, const float* first, int count,
                                       float* const* out) noexcept
{
    // Sixteen output frames at a time, turned into sixteen frames of each channel.
    int from = 0;
    for (; from + 16 <= count; from += 16)
    {
        __m512 y[16];
#pragma GCC unroll 16
        for (int r = 0; r < 16; ++r)
            y[r] = nextFrame<Base> (w, head, first);
        transpose16 (y);
#pragma GCC unroll 16
        for (int c = 0; c < 16; ++c)
            if (out[c] != nullptr)
                _mm512_storeu_ps (out[c] + from, y[c]);
    }

    if (from < count)
    {
        const int frames = count - from;
        __m512 y[16];
        for (int r = 0; r < 16; ++r)
            y[r] = r < frames ? nextFrame<Base> (w, head, first) : _mm512_setzero_ps();
        transpose16 (y);
        const __mmask16 lanes = (__mmask16) ((1u << frames) - 1u);
        for (int c = 0; c < 16; ++c)
            if (out[c] != nullptr)
                _mm512_mask_storeu_ps (out[c] + from, lanes, y[c]);
    }
}
} // namespace


VANTREL_AVX512 int DriftFifoAvx512::readSteady16 (float (*history)[4], const float* first, double step, double& phase,
                                                  int count, float* const* out) noexcept
{
    // Tap indices 0..6 interleaved: the history, then the first three ring frames (count >= 1,
    // so at least two are readable).
    alignas (64) float head[7 * 16];
    historyToFrames (history, head);
    const int headFrames = count >= 2 ? 3 : 2;
    for (int k = 0; k < 3; ++k)
        _mm512_store_ps (head + 16 * (4 + k), k < headFrames ? _mm512_loadu_ps (first + 16 * k) : _mm512_setzero_ps());

    Walk w { (uint64_t) (phase * 0x1p53), (uint64_t) (step * 0x1p53), 0 };

    if (step < 1.0)
        readFrames<0> (w, head, first, count, out);
    else
        readFrames<1> (w, head, first, count, out);

    // The new history: the four taps from the last window on.
    __m512 last[4];
    for (int k = 0; k < 4; ++k)
    {
        const int f = w.taken + k;
        last[k] = _mm512_loadu_ps (f < 4 ? head + 16 * f : first + 16 * (f - 4));
    }
    framesToHistory (last, history);

    phase = (double) w.units * 0x1p-53;
    return w.taken;
}

VANTREL_AVX512 void DriftFifoAvx512::write16 (float* frames, const float* const* sources, int from,
                                              int count) noexcept
{
    int f = 0;
    for (; f + 16 <= count; f += 16)
    {
        __m512 v[16];
#pragma GCC unroll 16
        for (int c = 0; c < 16; ++c)
            v[c] = _mm512_loadu_ps (sources[c] != nullptr ? sources[c] + from + f : kSilence);
        transpose16 (v);
#pragma GCC unroll 16
        for (int r = 0; r < 16; ++r)
            _mm512_storeu_ps (frames + (f + r) * 16, v[r]);
    }

    if (f < count)
    {
        // Masked loads never touch a source past its last frame.
        const int n = count - f;
        const __mmask16 lanes = (__mmask16) ((1u << n) - 1u);
        __m512 v[16];
        for (int c = 0; c < 16; ++c)
            v[c] = sources[c] != nullptr ? _mm512_maskz_loadu_ps (lanes, sources[c] + from + f) : _mm512_setzero_ps();
        transpose16 (v);
        for (int r = 0; r < n; ++r)
            _mm512_storeu_ps (frames + (f + r) * 16, v[r]);
    }
}

#endif
