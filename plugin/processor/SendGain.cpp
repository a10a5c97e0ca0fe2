/*
 * Scales a block by a fixed gain while finding its largest magnitude, or finds that magnitude
 * alone. One loop body is instantiated at 4, 8 and 16 float lanes. The public entry points ask
 * DriftFifoKernels::activeLevel for the level in use and call the widest variant it allows, else
 * the 4-lane baseline. Each variant runs full vectors first, then a scalar tail of length % W
 * samples, then reduces the vector maximum and the tail maximum to one float.
 */
#include "processor/SendGain.h"

#include "bridge/DriftFifoKernels.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace
{
typedef float Vec4 __attribute__ ((vector_size (16)));
typedef int32_t Bits4 __attribute__ ((vector_size (16)));
typedef float Vec8 __attribute__ ((vector_size (32)));
typedef int32_t Bits8 __attribute__ ((vector_size (32)));
typedef float Vec16 __attribute__ ((vector_size (64)));
typedef int32_t Bits16 __attribute__ ((vector_size (64)));

// W floats per vector: 4 in the baseline, 8 with AVX2, 16 with AVX-512F. Vectors stay inside the
// always-inlined bodies, so none crosses a call compiled without the wider instructions.
template <int W>
struct Lanes
{
    using V = std::conditional_t<W == 4, Vec4, std::conditional_t<W == 8, Vec8, Vec16>>;
    using B = std::conditional_t<W == 4, Bits4, std::conditional_t<W == 8, Bits8, Bits16>>;

    // |x| and the running largest: a comparison that is false for NaN keeps the old value.
    __attribute__ ((always_inline)) static inline void raise (V& largest, const V& x) noexcept
    {
        // Clearing the sign bit gives the exact magnitude, for -0 and infinities too. A NaN stays
        // NaN, and because NaN > largest is false it never replaces the running value.
        const V magnitude = (V) ((B) x & 0x7fffffff);
        largest = magnitude > largest ? magnitude : largest;
    }

    // The largest lane, halving the vector at each step (no lane is NaN).
    __attribute__ ((always_inline)) static inline float finish (const V& largest, float tail) noexcept
    {
        Vec4 four;
        if constexpr (W == 16)
        {
            // Each step compares two halves lane by lane: 16 lanes become 8, then 4, then one
            // float through three scalar comparisons.
            const Vec8 low = __builtin_shufflevector (largest, largest, 0, 1, 2, 3, 4, 5, 6, 7);
            const Vec8 high = __builtin_shufflevector (largest, largest, 8, 9, 10, 11, 12, 13, 14, 15);
            const Vec8 eight = high > low ? high : low;
            const Vec4 a = __builtin_shufflevector (eight, eight, 0, 1, 2, 3);
            const Vec4 b = __builtin_shufflevector (eight, eight, 4, 5, 6, 7);
            four = b > a ? b : a;
        }
        else if constexpr (W == 8)
        {
            const Vec4 a = __builtin_shufflevector (largest, largest, 0, 1, 2, 3);
            const Vec4 b = __builtin_shufflevector (largest, largest, 4, 5, 6, 7);
            four = b > a ? b : a;
        }
        else
        {
            four = largest;
        }
        const float x = four[0] > four[1] ? four[0] : four[1];
        const float y = four[2] > four[3] ? four[2] : four[3];
        const float z = x > y ? x : y;
        // tail stays 0 when length is a multiple of W; every magnitude is at least 0, so the
        // answer is unchanged then.
        return z > tail ? z : tail;
    }

    __attribute__ ((always_inline)) static inline float tailRaise (float largest, float x) noexcept
    {
        // memcpy moves the bits without reading a float through an integer pointer; the mask is
        // the one raise uses.
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        bits &= 0x7fffffffu;
        float magnitude;
        std::memcpy (&magnitude, &bits, sizeof (magnitude));
        return magnitude > largest ? magnitude : largest;
    }

    __attribute__ ((always_inline)) static inline float applySteady (const float* in, float* out, int length,
                                                                     float gain) noexcept
    {
        // Lanes start at zero, so a block whose samples are all NaN reports 0.
        V largest {};
        int k = 0;
        // Example with W = 8 and length 21: two full vectors cover samples 0 to 15, and the scalar
        // loop handles 16 to 20.
        for (; k + W <= length; k += W)
        {
            V x;
            // memcpy loads and stores whole vectors at any address, so in and out need no
            // particular alignment.
            std::memcpy (&x, in + k, sizeof (V));
            const V y = x * gain;
            std::memcpy (out + k, &y, sizeof (V));
            raise (largest, y);
        }
        float tail = 0.0f;
        for (; k < length; ++k)
        {
            // This is the same single multiply as a vector lane, so tail samples match vector
            // samples bit for bit.
            out[k] = gain * in[k];
            tail = tailRaise (tail, out[k]);
        }
        return finish (largest, tail);
    }

    __attribute__ ((always_inline)) static inline float peak (const float* x, int length) noexcept
    {
        V largest {};
        int k = 0;
        for (; k + W <= length; k += W)
        {
            V v;
            std::memcpy (&v, x + k, sizeof (V));
            raise (largest, v);
        }
        float tail = 0.0f;
        for (; k < length; ++k)
            tail = tailRaise (tail, x[k]);
        return finish (largest, tail);
    }
};

float applyBaseline (const float* in, float* out, int length, float gain) noexcept
{
    return Lanes<4>::applySteady (in, out, length, gain);
}

float peakBaseline (const float* x, int length) noexcept { return Lanes<4>::peak (x, length); }

#if defined(__x86_64__) || defined(__i386__)
// The target attribute lets only this function use AVX2 instructions. The dispatcher reaches it
// only when the active level is at least AVX2.
__attribute__ ((target ("avx2"))) float applyAvx2 (const float* in, float* out, int length, float gain) noexcept
{
    return Lanes<8>::applySteady (in, out, length, gain);
}

__attribute__ ((target ("avx2"))) float peakAvx2 (const float* x, int length) noexcept
{
    return Lanes<8>::peak (x, length);
}
#endif

#if defined(__x86_64__)
__attribute__ ((target ("avx512f"))) float applyAvx512 (const float* in, float* out, int length, float gain) noexcept
{
    return Lanes<16>::applySteady (in, out, length, gain);
}

__attribute__ ((target ("avx512f"))) float peakAvx512 (const float* x, int length) noexcept
{
    return Lanes<16>::peak (x, length);
}
#endif

using Level = DriftFifoKernels::Level;
} // namespace

float SendGain::applySteady (const float* in, float* out, int length, float gain) noexcept
{
    // Where both preprocessor branches below drop out, level goes unused, hence the attribute.
    [[maybe_unused]] const Level level = DriftFifoKernels::activeLevel();
#if defined(__x86_64__)
    // Tests run from the widest level down, so an AVX-512 level takes the 16-lane path although it
    // also passes the AVX2 test.
    if (level >= Level::avx512)
        return applyAvx512 (in, out, length, gain);
#endif
#if defined(__x86_64__) || defined(__i386__)
    if (level >= Level::avx2)
        return applyAvx2 (in, out, length, gain);
#endif
    return applyBaseline (in, out, length, gain);
}

float SendGain::peak (const float* x, int length) noexcept
{
    [[maybe_unused]] const Level level = DriftFifoKernels::activeLevel();
#if defined(__x86_64__)
    if (level >= Level::avx512)
        return peakAvx512 (x, length);
#endif
#if defined(__x86_64__) || defined(__i386__)
    if (level >= Level::avx2)
        return peakAvx2 (x, length);
#endif
    return peakBaseline (x, length);
}
