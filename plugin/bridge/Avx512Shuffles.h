#pragma once

// AVX-512F helpers shared by the sixteen-channel FIFO loops and the Send mix. Include only from
// x86-64 sources; only functions marked with VANTREL_AVX512 may use them, and nothing marked so is
// reached unless the processor has AVX-512F (checked once, at load time). AVX-512F brings no fused
// multiply-add into plain multiplies and adds, and these sources are compiled with
// -ffp-contract=off, so none is formed.

#include <immintrin.h>

#define VANTREL_AVX512 __attribute__ ((target ("avx512f")))
#define VANTREL_AVX512_INLINE __attribute__ ((target ("avx512f"), always_inline)) inline

namespace vantrel_avx512
{
// The shuffles in their masked form with every lane selected: the same instructions, without the
// unmasked forms' "undefined" pass-through operand, which GCC 12's header initialises from itself
// (a -Wuninitialized warning in every caller).
constexpr __mmask16 kAll = 0xffff;

VANTREL_AVX512_INLINE __m512 unpackLow (__m512 a, __m512 b) noexcept { return _mm512_mask_unpacklo_ps (a, kAll, a, b); }
VANTREL_AVX512_INLINE __m512 unpackHigh (__m512 a, __m512 b) noexcept { return _mm512_mask_unpackhi_ps (a, kAll, a, b); }

template <int Imm>
VANTREL_AVX512_INLINE __m512 shuffle (__m512 a, __m512 b) noexcept
{
    return _mm512_mask_shuffle_ps (a, kAll, a, b, Imm);
}

template <int Imm>
VANTREL_AVX512_INLINE __m512 shuffleQuarters (__m512 a, __m512 b) noexcept
{
    return _mm512_mask_shuffle_f32x4 (a, kAll, a, b, Imm);
}

// Sixteen vectors of sixteen floats, rows into columns: v[r][c] becomes v[c][r].
VANTREL_AVX512_INLINE void transpose16 (__m512* v) noexcept
{
    __m512 t[16];
#pragma GCC unroll 16
    for (int r = 0; r < 16; r += 2)
    {
        t[r] = unpackLow (v[r], v[r + 1]);
        t[r + 1] = unpackHigh (v[r], v[r + 1]);
    }

    // Within each 128-bit lane, u[4q + k] holds element k of rows 4q..4q+3.
    __m512 u[16];
#pragma GCC unroll 16
    for (int q = 0; q < 4; ++q)
    {
        const __m512 a = t[4 * q], b = t[4 * q + 1], c = t[4 * q + 2], d = t[4 * q + 3];
        u[4 * q + 0] = shuffle<0x44> (a, c);
        u[4 * q + 1] = shuffle<0xee> (a, c);
        u[4 * q + 2] = shuffle<0x44> (b, d);
        u[4 * q + 3] = shuffle<0xee> (b, d);
    }

    // Column 4L + k gathers 128-bit lane L of u[k], u[4 + k], u[8 + k], u[12 + k].
#pragma GCC unroll 16
    for (int k = 0; k < 4; ++k)
    {
        const __m512 evenLow = shuffleQuarters<0x88> (u[k], u[4 + k]);
        const __m512 evenHigh = shuffleQuarters<0x88> (u[8 + k], u[12 + k]);
        const __m512 oddLow = shuffleQuarters<0xdd> (u[k], u[4 + k]);
        const __m512 oddHigh = shuffleQuarters<0xdd> (u[8 + k], u[12 + k]);
        v[k] = shuffleQuarters<0x88> (evenLow, evenHigh);
        v[8 + k] = shuffleQuarters<0xdd> (evenLow, evenHigh);
        v[4 + k] = shuffleQuarters<0x88> (oddLow, oddHigh);
        v[12 + k] = shuffleQuarters<0xdd> (oddLow, oddHigh);
    }
}
} // namespace vantrel_avx512
