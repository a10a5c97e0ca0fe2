#include "bridge/SendMix.h"

#include "bridge/DriftFifoKernels.h"
#include "bridge/VectorShuffles.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
 #include "bridge/Avx512Shuffles.h"
#endif

// The plain mix adds one source channel at a time, walking the interleaved output with a stride
// of the buffer's channel count: a load, an add and a store per sample, and a whole pass over the
// output for every slot. Here the sources of a group of adjacent output channels are read a block
// of frames at a time, turned from channels into frames, and each output frame's group is updated
// with one vector add: lanes without a source keep their value bit for bit (a mask or a bitwise
// select, never an addition of zero, which would turn -0 into +0). Each lane does the plain loop's
// single addition, so the sums are the same bits.
namespace
{
//==============================================================================
// W adjacent channels in one vector of the GCC/Clang vector extensions: 4 for the baseline
// (SSE2 / NEON), 8 for AVX2. Vectors go by reference, so nothing of 32 bytes crosses a call
// compiled without AVX.
using VectorShuffles::Vec4;
using VectorShuffles::Vec8;
typedef int32_t Mask4 __attribute__ ((vector_size (16)));
typedef int32_t Mask8 __attribute__ ((vector_size (32)));

template <int W>
struct Group
{
    using V = std::conditional_t<W == 4, Vec4, Vec8>;
    using M = std::conditional_t<W == 4, Mask4, Mask8>;

    __attribute__ ((always_inline)) static inline void load (V& v, const float* p) noexcept
    {
        std::memcpy (&v, p, sizeof (V));
    }

    __attribute__ ((always_inline)) static inline void store (float* p, const V& v) noexcept
    {
        std::memcpy (p, &v, sizeof (V));
    }

    // Rows into columns: r[a][b] becomes r[b][a].
    __attribute__ ((always_inline)) static inline void transpose (V* r) noexcept
    {
        if constexpr (W == 4)
            VectorShuffles::transpose4 (r);
        else
            VectorShuffles::transpose8 (r);
    }

    __attribute__ ((always_inline)) static inline void add (float* out, size_t stride, int frames,
                                                            const float* const* in) noexcept
    {
        for (int base = 0; base < SendMix::kMaxLanes; base += W)
        {
            const float* const* src = in + base;
            M keep {};
            bool any = false;
            for (int l = 0; l < W; ++l)
            {
                keep[l] = src[l] != nullptr ? -1 : 0;
                any = any || src[l] != nullptr;
            }

            if (! any)
                continue;

            float* const o = out + base;
            int i = 0;

            // Whole vectors only where the group lies inside every frame of the buffer.
            if ((size_t) (base + W) <= stride)
            {
                for (; i + W <= frames; i += W)
                {
                    V rows[W];
                    for (int l = 0; l < W; ++l)
                    {
                        if (src[l] != nullptr)
                            load (rows[l], src[l] + i);
                        else
                            rows[l] = V {};
                    }
                    transpose (rows);

                    for (int f = 0; f < W; ++f)
                    {
                        float* const p = o + (size_t) (i + f) * stride;
                        V now;
                        load (now, p);
                        const V sum = now + rows[f];
                        store (p, (V) (((M) sum & keep) | ((M) now & ~keep)));
                    }
                }
            }

            for (int l = 0; l < W; ++l)
                if (src[l] != nullptr)
                    for (int k = i; k < frames; ++k)
                        o[(size_t) k * stride + (size_t) l] += src[l][k];
        }
    }
};

void addBaseline (float* out, size_t stride, int frames, const float* const* in) noexcept
{
    Group<4>::add (out, stride, frames, in);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__ ((target ("avx2"))) void addAvx2 (float* out, size_t stride, int frames, const float* const* in) noexcept
{
    Group<8>::add (out, stride, frames, in);
}
#endif

//==============================================================================
#if defined(__x86_64__)
using namespace vantrel_avx512;

// Sixteen channels per vector, with masked loads and stores, so a group may reach past the
// buffer's channels (those lanes are never touched) and the last frames need no scalar tail.
// Frames are taken sixteen at a time; the last block is read through a mask of its frames.
template <int Count>
VANTREL_AVX512_INLINE void addRows (float* o, size_t stride, __mmask16 lanes, const __m512* rows, int count) noexcept
{
    const int n = Count > 0 ? Count : count;
#pragma GCC unroll 16
    for (int r = 0; r < n; ++r)
    {
        float* const p = o + (size_t) r * stride;
        _mm512_mask_storeu_ps (p, lanes, _mm512_add_ps (_mm512_maskz_loadu_ps (lanes, p), rows[r]));
    }
}

template <int Count>
VANTREL_AVX512_INLINE void addBlock (float* o, size_t stride, __mmask16 lanes, const float* const* src, int width,
                                     int count) noexcept
{
    const __mmask16 valid = (__mmask16) (Count > 0 ? 0xffffu : (1u << count) - 1u);
    __m512 rows[16];
#pragma GCC unroll 16
    for (int l = 0; l < 16; ++l)
        rows[l] = l < width && src[l] != nullptr ? _mm512_maskz_loadu_ps (valid, src[l]) : _mm512_setzero_ps();
    transpose16 (rows);
    addRows<Count> (o, stride, lanes, rows, count);
}

// Two sources on adjacent channels (a stereo client): each frame's two samples are one 64-bit
// pair, so the pairs are formed sixteen frames at a time and added with 128-bit operations (the
// upper two lanes add zeros and are never stored), rather than a 512-bit row per frame.
VANTREL_AVX512_INLINE void addPairs (float* o, size_t stride, const float* a, const float* b, int frames) noexcept
{
    int i = 0;
    for (; i + 16 <= frames; i += 16)
    {
        const __m512 va = _mm512_loadu_ps (a + i), vb = _mm512_loadu_ps (b + i);
        // Frame r's pair sits at 128-bit lane r / 4 of low (r % 4 < 2) or high, at position r % 2.
        alignas (64) float pairs[32];
        _mm512_store_ps (pairs, unpackLow (va, vb));
        _mm512_store_ps (pairs + 16, unpackHigh (va, vb));
#pragma GCC unroll 16
        for (int r = 0; r < 16; ++r)
        {
            const float* pair = pairs + 4 * (r / 4) + 16 * ((r % 4) / 2) + 2 * (r % 2);
            float* const p = o + (size_t) (i + r) * stride;
            // 64-bit loads and stores that need no alignment (a pair may start at any float).
            const __m128 sum = _mm_add_ps (_mm_castsi128_ps (_mm_loadl_epi64 ((const __m128i*) p)),
                                           _mm_castsi128_ps (_mm_loadl_epi64 ((const __m128i*) pair)));
            _mm_storel_epi64 ((__m128i*) p, _mm_castps_si128 (sum));
        }
    }
    for (; i < frames; ++i)
    {
        o[(size_t) i * stride] += a[i];
        o[(size_t) i * stride + 1] += b[i];
    }
}

VANTREL_AVX512 void addAvx512 (float* out, size_t stride, int frames, const float* const* in) noexcept
{
    for (int base = 0; base < SendMix::kMaxLanes; base += 16)
    {
        const float* const* src = in + base;
        const int width = SendMix::kMaxLanes - base < 16 ? SendMix::kMaxLanes - base : 16;
        unsigned lanes = 0;
        int numSources = 0, firstLane = 0, lastLane = 0;
        for (int l = 0; l < width; ++l)
        {
            if (src[l] != nullptr)
            {
                lanes |= 1u << l;
                firstLane = numSources == 0 ? l : firstLane;
                lastLane = l;
                ++numSources;
            }
        }

        if (lanes == 0)
            continue;

        float* const o = out + base;

        if (numSources == 2 && lastLane == firstLane + 1)
        {
            addPairs (o + firstLane, stride, src[firstLane], src[lastLane], frames);
            continue;
        }

        if (numSources <= 2)
        {
            // One source, or two apart: a strided pass each is as fast as any vector form.
            for (int l = firstLane; l <= lastLane; ++l)
                if (src[l] != nullptr)
                    for (int i = 0; i < frames; ++i)
                        o[(size_t) i * stride + (size_t) l] += src[l][i];
            continue;
        }

        const __mmask16 mask = (__mmask16) lanes;
        const float* at[16];
        int i = 0;
        for (; i + 16 <= frames; i += 16)
        {
            for (int l = 0; l < 16; ++l)
                at[l] = l < width && src[l] != nullptr ? src[l] + i : nullptr;
            addBlock<16> (o + (size_t) i * stride, stride, mask, at, 16, 16);
        }
        if (i < frames)
        {
            for (int l = 0; l < 16; ++l)
                at[l] = l < width && src[l] != nullptr ? src[l] + i : nullptr;
            addBlock<0> (o + (size_t) i * stride, stride, mask, at, 16, frames - i);
        }
    }
}
#endif
} // namespace

void SendMix::addLayer (float* out, size_t stride, int from, int to, const float* const* in) noexcept
{
    const float* at[kMaxLanes];
    for (int c = 0; c < kMaxLanes; ++c)
        at[c] = in[c] != nullptr ? in[c] + from : nullptr;
    out += (size_t) from * stride;
    const int frames = to - from;

    using Level = DriftFifoKernels::Level;
    const Level level = DriftFifoKernels::activeLevel();

#if defined(__x86_64__)
    if (level >= Level::avx512)
    {
        addAvx512 (out, stride, frames, at);
        return;
    }
#endif
#if defined(__x86_64__) || defined(__i386__)
    if (level >= Level::avx2)
    {
        addAvx2 (out, stride, frames, at);
        return;
    }
#endif
    (void) level;
    addBaseline (out, stride, frames, at);
}
