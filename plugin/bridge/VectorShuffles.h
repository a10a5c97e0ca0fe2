#pragma once

// Vectors of the GCC/Clang vector extensions and their transposes, shared by the FIFO's loops and
// the Send mix. Vec4 is SSE2 / NEON everywhere; Vec8 pays only in functions built for AVX2 (and
// compiles to pairs of Vec4 operations elsewhere). Everything is always inlined, and vectors of 32
// bytes go by pointer, so none crosses a call compiled without AVX.
namespace VectorShuffles
{
typedef float Vec4 __attribute__ ((vector_size (16)));
typedef float Vec8 __attribute__ ((vector_size (32)));

// Four vectors of four: r[a][b] becomes r[b][a].
__attribute__ ((always_inline)) inline void transpose4 (Vec4* r) noexcept
{
    const Vec4 ab0 = __builtin_shufflevector (r[0], r[1], 0, 4, 1, 5);
    const Vec4 ab1 = __builtin_shufflevector (r[0], r[1], 2, 6, 3, 7);
    const Vec4 cd0 = __builtin_shufflevector (r[2], r[3], 0, 4, 1, 5);
    const Vec4 cd1 = __builtin_shufflevector (r[2], r[3], 2, 6, 3, 7);
    r[0] = __builtin_shufflevector (ab0, cd0, 0, 1, 4, 5);
    r[1] = __builtin_shufflevector (ab0, cd0, 2, 3, 6, 7);
    r[2] = __builtin_shufflevector (ab1, cd1, 0, 1, 4, 5);
    r[3] = __builtin_shufflevector (ab1, cd1, 2, 3, 6, 7);
}

// Eight vectors of eight: r[a][b] becomes r[b][a].
__attribute__ ((always_inline)) inline void transpose8 (Vec8* r) noexcept
{
    Vec8 t[8], u[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; k += 2)
    {
        t[k] = __builtin_shufflevector (r[k], r[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[k + 1] = __builtin_shufflevector (r[k], r[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    // u[4h + j] holds column j (low half) and column j + 4 (high half) of rows 4h..4h+3.
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h)
    {
        const Vec8* q = t + 4 * h;
        u[4 * h + 0] = __builtin_shufflevector (q[0], q[2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * h + 1] = __builtin_shufflevector (q[0], q[2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[4 * h + 2] = __builtin_shufflevector (q[1], q[3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * h + 3] = __builtin_shufflevector (q[1], q[3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j)
    {
        r[j] = __builtin_shufflevector (u[j], u[4 + j], 0, 1, 2, 3, 8, 9, 10, 11);
        r[j + 4] = __builtin_shufflevector (u[j], u[4 + j], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}
} // namespace VectorShuffles
