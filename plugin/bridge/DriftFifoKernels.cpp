#include "bridge/DriftFifoKernels.h"

#include "bridge/DriftFifoAvx512.h"
#include "bridge/DriftFifoWalk.h"
#include "bridge/VectorShuffles.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// The loops are specialised on the channel count and work on four channels at a time in 128-bit
// vectors (GCC/Clang vector extensions: SSE on x86-64, NEON on arm64, nothing newer required).
// Sixteen channels also have wider builds, picked at load time where the processor has them: an
// AVX2 interpolation, and AVX-512F reading and writing (DriftFifoAvx512). Each lane does exactly
// the scalar operations in the scalar order, and the library is built without contraction into
// fused multiply-adds, so every sample is bit-identical to the plain per-channel loop.
namespace
{
typedef float Vec4 __attribute__ ((vector_size (16)));

// Four vectors holding frames i..i+3 of four channels become four vectors holding channels
// c..c+3 of four frames, and the other way round.
inline void transpose (Vec4& a, Vec4& b, Vec4& c, Vec4& d) noexcept
{
    const Vec4 ab0 = __builtin_shufflevector (a, b, 0, 4, 1, 5);
    const Vec4 ab1 = __builtin_shufflevector (a, b, 2, 6, 3, 7);
    const Vec4 cd0 = __builtin_shufflevector (c, d, 0, 4, 1, 5);
    const Vec4 cd1 = __builtin_shufflevector (c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector (ab0, cd0, 0, 1, 4, 5);
    b = __builtin_shufflevector (ab0, cd0, 2, 3, 6, 7);
    c = __builtin_shufflevector (ab1, cd1, 0, 1, 4, 5);
    d = __builtin_shufflevector (ab1, cd1, 2, 3, 6, 7);
}

inline Vec4 load4 (const float* p) noexcept
{
    Vec4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void store4 (float* p, Vec4 v) noexcept { std::memcpy (p, &v, sizeof (v)); }

// The first L (1 to 4) floats at p in the low lanes, zeros above: whole loads, never a lane
// inserted through memory.
template <int L>
inline Vec4 loadLanes (const float* p) noexcept
{
    typedef uint64_t Vec2u __attribute__ ((vector_size (16)));

    if constexpr (L == 4)
    {
        return load4 (p);
    }
    else if constexpr (L == 1)
    {
        return Vec4 { p[0], 0.0f, 0.0f, 0.0f };
    }
    else
    {
        uint64_t pair; // two floats moved as bits, untouched
        std::memcpy (&pair, p, sizeof (pair));
        const Vec4 low = (Vec4) Vec2u { pair, 0 };
        if constexpr (L == 2)
            return low;
        else
            return __builtin_shufflevector (low, (Vec4 { p[2], 0.0f, 0.0f, 0.0f }), 0, 1, 4, 5);
    }
}

//==============================================================================
// Sixteen channels: a ring frame is two vectors of eight floats, so each output frame is one
// Catmull-Rom over four whole frames, written frame by frame into an interleaved buffer.
// The reader takes this path only with AVX2, which does the lane operations eight at a time (in
// 128-bit vectors its groups of four are faster); the baseline build of the body stays as the
// dispatcher's fallback where there is no AVX2 build. Neither build may contract into fused
// multiply-adds (the library is compiled with -ffp-contract=off and AVX2 does not imply FMA), so
// both give the same bits as the plain loop.
typedef float Vec8 __attribute__ ((vector_size (32)));

__attribute__ ((always_inline)) inline void interpolate16Body (const float* head, const float* first,
                                                                const int* windowOf, const float* points,
                                                                int count, float* out) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const int w = windowOf[i];
        const float* p = w < 4 ? head + w * 16 : first + (w - 4) * 16;
        const float t = points[i];
        const Vec8 tv = { t, t, t, t, t, t, t, t };

        for (int half = 0; half < 16; half += 8)
        {
            Vec8 h0, h1, h2, h3;
            std::memcpy (&h0, p + half, sizeof (h0));
            std::memcpy (&h1, p + 16 + half, sizeof (h1));
            std::memcpy (&h2, p + 32 + half, sizeof (h2));
            std::memcpy (&h3, p + 48 + half, sizeof (h3));

            const Vec8 a1 = 0.5f * h2 - 0.5f * h0;
            const Vec8 a2 = ((h0 - 2.5f * h1) + 2.0f * h2) - 0.5f * h3;
            const Vec8 a3 = ((-0.5f * h0 + 1.5f * h1) - 1.5f * h2) + 0.5f * h3;
            const Vec8 y = ((a3 * tv + a2) * tv + a1) * tv + h1;
            std::memcpy (out + i * 16 + half, &y, sizeof (y));
        }
    }
}

void interpolate16Baseline (const float* head, const float* first, const int* windowOf, const float* points,
                            int count, float* out) noexcept
{
    interpolate16Body (head, first, windowOf, points, count, out);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__ ((target ("avx2"))) void interpolate16Avx2 (const float* head, const float* first, const int* windowOf,
                                                          const float* points, int count, float* out) noexcept
{
    interpolate16Body (head, first, windowOf, points, count, out);
}
#endif

using Level = DriftFifoKernels::Level;

Level detectLevel() noexcept
{
#if defined(__x86_64__)
    if (DriftFifoAvx512::supported())
        return Level::avx512;
#endif
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2"))
        return Level::avx2;
#endif
    return Level::baseline;
}

// Found when the library loads, never on an audio thread. The limit is for tests.
const Level widestLevel = detectLevel();
std::atomic<Level> levelLimit { Level::avx512 };

inline Level activeLevel() noexcept { return std::min (widestLevel, levelLimit.load (std::memory_order_relaxed)); }

void interpolate16 (const float* head, const float* first, const int* windowOf, const float* points, int count,
                    float* out) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (activeLevel() >= Level::avx2)
    {
        interpolate16Avx2 (head, first, windowOf, points, count, out);
        return;
    }
#endif
    interpolate16Baseline (head, first, windowOf, points, count, out);
}

//==============================================================================
// One and two channels at a steady step: the phase walk fused with the interpolation, eight
// output frames at a time. An output frame's four taps of all its channels are one run of 4 x NC
// floats in the interleaved taps (the history, then the ring), so eight such rows turned into
// columns give each tap of each channel for the eight frames, and the Catmull-Rom runs on them
// eight frames at a time, in the scalar order of operations. head holds tap frames 0..6 (the
// history, then the chunk's first three ring frames); first is the chunk's first ring frame.
//
// At a steady step (DriftFifoWalk::isSteady) every output frame takes a fixed number of ring
// frames or one more, so the walk is one comparison and one addition per frame: phase + (step - k)
// is the same double as the plain loop's (phase - k) + step, since phase - k and step - k are
// exact (see schedule below). With a few channels per frame the walk's chain of dependent
// operations is what bounds the loop, and a predicted branch on the comparison keeps that chain
// to the one addition; the integer walk of the sixteen-channel build is twice as long.
template <int NC, int Base, bool Head>
__attribute__ ((always_inline)) inline void readSmallGroup (double& ph, double step, int& taken,
                                                            const float* head, const float* first, int n,
                                                            float* const* out) noexcept
{
    using VectorShuffles::Vec4;
    using VectorShuffles::Vec8;

    const double stepLess1 = step - 1.0, stepLess2 = step - 2.0;
    // Rows past the last frame (n < 8) repeat the last frame's taps and are not stored.
    alignas (32) float points[8] {};
    auto row = [&] (int r) __attribute__ ((always_inline)) {
        if (r < n)
        {
            if constexpr (Base == 0)
            {
                if (ph >= 1.0)
                {
                    ++taken;
                    points[r] = (float) (ph - 1.0);
                    ph = ph + stepLess1;
                }
                else
                {
                    points[r] = (float) ph;
                    ph = ph + step;
                }
            }
            else
            {
                if (ph >= 2.0)
                {
                    taken += 2;
                    points[r] = (float) (ph - 2.0);
                    ph = ph + stepLess2;
                }
                else
                {
                    ++taken;
                    points[r] = (float) (ph - 1.0);
                    ph = ph + stepLess1;
                }
            }
        }
        // Only the first group can reach into the history: after eight frames at a step of at
        // least 0.5 (from a phase of at least 0.5) four ring frames have been taken.
        if (Head && taken < 4)
            return head + NC * taken;
        return first + NC * (taken - 4);
    };

    Vec8 taps[4][NC]; // taps[k][c]: tap k of channel c for the eight frames
    if constexpr (NC == 2)
    {
        Vec8 r8[8];
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r)
            std::memcpy (&r8[r], row (r), sizeof (Vec8));
        VectorShuffles::transpose8 (r8);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k)
        {
            taps[k][0] = r8[2 * k];
            taps[k][1] = r8[2 * k + 1];
        }
    }
    else
    {
        Vec4 low[4], high[4];
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r)
            low[r] = load4 (row (r));
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r)
            high[r] = load4 (row (r + 4));
        VectorShuffles::transpose4 (low);
        VectorShuffles::transpose4 (high);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k)
            taps[k][0] = __builtin_shufflevector (low[k], high[k], 0, 1, 2, 3, 4, 5, 6, 7);
    }

    Vec8 t;
    std::memcpy (&t, points, sizeof (t));

#pragma GCC unroll 2
    for (int c = 0; c < NC; ++c)
    {
        const Vec8 h0 = taps[0][c], h1 = taps[1][c], h2 = taps[2][c], h3 = taps[3][c];
        const Vec8 a1 = 0.5f * h2 - 0.5f * h0;
        const Vec8 a2 = ((h0 - 2.5f * h1) + 2.0f * h2) - 0.5f * h3;
        const Vec8 a3 = ((-0.5f * h0 + 1.5f * h1) - 1.5f * h2) + 0.5f * h3;
        const Vec8 y = ((a3 * t + a2) * t + a1) * t + h1;

        if (out[c] == nullptr)
            continue;
        if (n == 8)
            std::memcpy (out[c], &y, sizeof (y));
        else
            for (int r = 0; r < n; ++r)
                out[c][r] = y[r];
    }
}

template <int NC, int Base>
__attribute__ ((always_inline)) inline void readSmallBody (double& phase, double step, int& taken, const float* head,
                                                           const float* first, int count, float* const* out) noexcept
{
    double ph = phase;
    float* at[NC];
    auto place = [&] (int i) __attribute__ ((always_inline)) {
        for (int c = 0; c < NC; ++c)
            at[c] = out[c] != nullptr ? out[c] + i : nullptr;
        return at;
    };

    readSmallGroup<NC, Base, true> (ph, step, taken, head, first, count < 8 ? count : 8, place (0));
    int i = 8;
    for (; i + 8 <= count; i += 8)
        readSmallGroup<NC, Base, false> (ph, step, taken, head, first, 8, place (i));
    if (i < count)
        readSmallGroup<NC, Base, false> (ph, step, taken, head, first, count - i, place (i));

    phase = ph;
}

template <int NC>
__attribute__ ((always_inline)) inline void readSmall (double& phase, double step, int& taken, const float* head,
                                                       const float* first, int count, float* const* out) noexcept
{
    if (step < 1.0)
        readSmallBody<NC, 0> (phase, step, taken, head, first, count, out);
    else
        readSmallBody<NC, 1> (phase, step, taken, head, first, count, out);
}

template <int NC>
void readSmallBaseline (double& phase, double step, int& taken, const float* head, const float* first, int count,
                        float* const* out) noexcept
{
    readSmall<NC> (phase, step, taken, head, first, count, out);
}

#if defined(__x86_64__) || defined(__i386__)
template <int NC>
__attribute__ ((target ("avx2"))) void readSmallAvx2 (double& phase, double step, int& taken, const float* head,
                                                      const float* first, int count, float* const* out) noexcept
{
    readSmall<NC> (phase, step, taken, head, first, count, out);
}
#endif

//==============================================================================
// The resampling loop, in chunks of output frames and three passes per chunk.
//
// Pass 1 walks the phase alone (it does not depend on the channel): for each output frame it
// records how many ring frames were taken before it (which window of four taps it reads) and its
// interpolation point.
//
// Pass 2 computes the Catmull-Rom coefficients of every window the chunk uses, for all channels
// at once. The windows of consecutive ring frames overlap, so in the interleaved ring this is one
// straight elementwise loop whatever the channel count, and a window read by two output frames is
// worked out once.
//
// Pass 3 evaluates the cubic per output frame, four channels by four frames at a time, turned
// from frame order into channel order for the planar outputs.
//
// From four channels up every lane of a group is busy anyway, and storing and reloading the
// coefficients costs more than it saves; there passes 2 and 3 are one, straight from the taps.
//
// A chunk never crosses the end of the ring, so inside it the taps are the history followed by
// consecutive ring frames: tap index f < 4 is history, f >= 4 is ring frame start + f - 4, and
// window w holds taps w..w+3.
template <int NC>
struct Reader
{
    static constexpr int G = (NC + 3) / 4;
    static constexpr int kLastLanes = NC - 4 * (G - 1); // channels in the last group
    static constexpr int kChunk = NC < 4 ? 64 : 128;          // output frames
    static constexpr int kMaxTaken = NC < 4 ? 96 : 1 << 20; // ring frames; a chunk ends early at this
    // Windows 0..kMaxTaken and a lane pad; only the paths below four channels use them.
    static constexpr int kCoefficients = NC < 4 ? (kMaxTaken + 1) * NC + 4 : 4;

    struct Chunk
    {
        int windowOf[kChunk]; // window of output frame i: ring frames taken before it
        float points[kChunk]; // its interpolation point
        int count = 0;        // output frames in the chunk
        int taken = 0;        // ring frames the chunk takes, an incomplete last frame's included
    };

    struct Coefficients
    {
        // Window w, channel c at w * NC + c; h1 is the window's second tap.
        alignas (16) float a1[kCoefficients];
        alignas (16) float a2[kCoefficients];
        alignas (16) float a3[kCoefficients];
        alignas (16) float h1[kCoefficients];
    };

    static int run (const float* ring, int capacity, int64_t writePos, double step, float (*history)[4],
                    int64_t& readPos, double& phase, float* const* outputs, int numOutputs, int frames) noexcept
    {
        const int64_t mask = capacity - 1;
        int done = 0;
        Chunk chunk;
        Coefficients co;

        float* dst[4 * G];
        bool present[4 * G];
        for (int j = 0; j < 4 * G; ++j)
        {
            present[j] = j < NC && j < numOutputs && outputs[j] != nullptr;
            dst[j] = present[j] ? outputs[j] : nullptr;
        }

        while (done < frames)
        {
            const int64_t start = readPos & mask;
            const int64_t available = writePos - readPos;
            const int64_t untilWrap = capacity - start;
            const int64_t limit = std::min<int64_t> ({ available, untilWrap, (int64_t) kMaxTaken });
            const float* first = ring + start * NC;

            // One or two channels at a steady step: as many frames at once as surely fit before
            // the ring runs dry or wraps (each output frame takes at most two ring frames).
            if constexpr (NC <= 2)
            {
                const int wanted = (int) std::min<int64_t> (frames - done, std::min (available, untilWrap) / 2);
                if (wanted > 0 && DriftFifoWalk::isSteady (step, phase))
                {
                    float* out[NC];
                    for (int j = 0; j < NC; ++j)
                        out[j] = present[j] ? dst[j] + done : nullptr;
                    readPos += readSteadySmall (history, first, step, phase, wanted, out);
                    done += wanted;
                    continue;
                }
            }

#if defined(__x86_64__)
            // Sixteen channels at a steady step: the phase walk fused with the interpolation, as
            // many frames at once as surely fit before the ring runs dry or wraps.
            if constexpr (NC == 16)
            {
                const int wanted = (int) std::min<int64_t> (frames - done, limit / 2);
                if (wanted > 0 && activeLevel() >= Level::avx512 && DriftFifoWalk::isSteady (step, phase))
                {
                    float* out[NC];
                    for (int j = 0; j < NC; ++j)
                        out[j] = present[j] ? dst[j] + done : nullptr;
                    readPos += DriftFifoAvx512::readSteady16 (history, first, step, phase, wanted, out);
                    done += wanted;
                    continue;
                }
            }
#endif

            const bool dry = schedule (chunk, limit, available, step, phase, frames - done);

            // Whole frames of sixteen channels in eight-float vectors pay only where the processor
            // has them (AVX2); in 128-bit vectors the groups of four below are faster.
            if (NC == 16 && activeLevel() >= Level::avx2)
            {
                if constexpr (NC == 16)
                {
                    if (chunk.count > 0)
                    {
                        float head[7 * NC];
                        fillHead (head, first, history, chunk.taken);
                        alignas (64) float interleaved[kChunk * NC];
                        interpolate16 (head, first, chunk.windowOf, chunk.points, chunk.count, interleaved);
                        for (int g = 0; g < G; ++g)
                            deinterleave (interleaved, chunk.count, g, dst + 4 * g, present + 4 * g, done);
                    }
                    keepHistory (first, history, chunk.taken);
                }
            }
            else if constexpr (NC >= 4)
            {
                for (int g = 0; g < G - 1; ++g)
                    renderDirect<4> (first + 4 * g, chunk, g, history, outputs, numOutputs, done);
                renderDirect<kLastLanes> (first + 4 * (G - 1), chunk, G - 1, history, outputs, numOutputs, done);
            }
            else
            {
                if (chunk.count > 0)
                {
                    coefficients (co, first, history, chunk.taken, chunk.windowOf[chunk.count - 1]);
                    render (co, chunk, 0, dst, present, done);
                }
                keepHistory (first, history, chunk.taken);
            }

            readPos += chunk.taken;
            done += chunk.count;
            if (dry)
                break;
        }
        return done;
    }

    // The fused read of one or two channels (readSmallBody); count >= 1 and 2 * count ring frames
    // from first on are readable. Returns the ring frames taken.
    static int readSteadySmall (float (*history)[4], const float* first, double step, double& phase, int count,
                                float* const* out) noexcept
    {
        float head[7 * NC];
        fillHead (head, first, history, count >= 2 ? 3 : 2);
        int taken = 0;

#if defined(__x86_64__) || defined(__i386__)
        if (activeLevel() >= Level::avx2)
            readSmallAvx2<NC> (phase, step, taken, head, first, count, out);
        else
#endif
            readSmallBaseline<NC> (phase, step, taken, head, first, count, out);

        keepHistory (first, history, taken);
        return taken;
    }

    // Pass 1. Stops early when the ring runs dry (returns true), at the end of the ring or at
    // kMaxTaken frames; either way the frames taken for an output frame not yet complete stay
    // taken, as in the plain loop.
    //
    // The plain loop subtracts 1.0 once per frame taken, then adds step. Each subtraction is exact
    // (a double of at least 1 minus 1), and so is step - k for the k that occur while step >= 0.5
    // (Sterbenz), so phase + (step - k) rounds the same real number as (phase - k) + step: the same
    // double, with one add on the serial path instead of k + 1.
    static bool schedule (Chunk& chunk, int64_t limit, int64_t available, double step, double& phase,
                          int wanted) noexcept
    {
        const int count = wanted < kChunk ? wanted : kChunk;
        const double stepLess1 = step - 1.0, stepLess2 = step - 2.0;
        const bool fastOne = step >= 0.5, fastTwo = step >= 1.0;
        double ph = phase;
        int64_t taken = 0;
        int i = 0;

        for (; i < count; ++i)
        {
            if (ph < 1.0)
            {
                chunk.windowOf[i] = (int) taken;
                chunk.points[i] = (float) ph;
                ph += step;
            }
            else if (fastOne && ph < 2.0 && taken + 1 <= limit)
            {
                taken += 1;
                chunk.windowOf[i] = (int) taken;
                chunk.points[i] = (float) (ph - 1.0);
                ph += stepLess1;
            }
            else if (fastTwo && ph < 3.0 && ph >= 2.0 && taken + 2 <= limit)
            {
                taken += 2;
                chunk.windowOf[i] = (int) taken;
                chunk.points[i] = (float) (ph - 2.0);
                ph += stepLess2;
            }
            else
            {
                // Any other case, one frame at a time exactly as the plain loop.
                bool stop = false;
                while (ph >= 1.0)
                {
                    if (taken >= limit)
                    {
                        stop = true;
                        break;
                    }
                    ++taken;
                    ph -= 1.0;
                }
                if (stop)
                    break;
                chunk.windowOf[i] = (int) taken;
                chunk.points[i] = (float) ph;
                ph += step;
            }
        }

        chunk.count = i;
        chunk.taken = (int) taken;
        phase = ph;
        return i < count && taken >= available;
    }

    // Pass 2 for windows 0..lastWindow. Windows 0 to 3 reach into the history; the rest read the
    // ring alone.
    static void coefficients (Coefficients& co, const float* first, const float (*history)[4], int taken,
                              int lastWindow) noexcept
    {
        float head[7 * NC];
        fillHead (head, first, history, taken);

        const int headEnd = (lastWindow < 3 ? lastWindow + 1 : 4) * NC;
        for (int x = 0; x < headEnd; ++x)
            window (co, x, head[x], head[x + NC], head[x + 2 * NC], head[x + 3 * NC]);

        // Window w >= 4: taps are ring frames w - 4 .. w - 1, at x - 4 * NC onwards.
        const int end = (lastWindow + 1) * NC;
        int x = 4 * NC;
        for (; x + 4 <= end; x += 4)
        {
            const float* p = first + (x - 4 * NC);
            const Vec4 h0 = load4 (p), h1 = load4 (p + NC), h2 = load4 (p + 2 * NC), h3 = load4 (p + 3 * NC);
            store4 (co.a1 + x, 0.5f * h2 - 0.5f * h0);
            store4 (co.a2 + x, ((h0 - 2.5f * h1) + 2.0f * h2) - 0.5f * h3);
            store4 (co.a3 + x, ((-0.5f * h0 + 1.5f * h1) - 1.5f * h2) + 0.5f * h3);
            store4 (co.h1 + x, h1);
        }
        for (; x < end; ++x)
        {
            const float* p = first + (x - 4 * NC);
            window (co, x, p[0], p[NC], p[2 * NC], p[3 * NC]);
        }

        // Pass 3 reads whole groups of four, so the last window's spare lanes run past it: keep
        // them defined (and never denormal garbage).
        for (int k = 0; k < 4; ++k)
            co.a1[end + k] = co.a2[end + k] = co.a3[end + k] = co.h1[end + k] = 0.0f;
    }

    // Tap indices 0..6 interleaved: the history, then up to three ring frames.
    static void fillHead (float* head, const float* first, const float (*history)[4], int taken) noexcept
    {
        for (int c = 0; c < NC; ++c)
            for (int f = 0; f < 4; ++f)
                head[f * NC + c] = history[c][f];
        for (int f = 4; f < 7; ++f)
            for (int c = 0; c < NC; ++c)
                head[f * NC + c] = f - 4 < taken ? first[(f - 4) * NC + c] : 0.0f;
    }

    static void window (Coefficients& co, int x, float h0, float h1, float h2, float h3) noexcept
    {
        co.a1[x] = 0.5f * h2 - 0.5f * h0;
        co.a2[x] = ((h0 - 2.5f * h1) + 2.0f * h2) - 0.5f * h3;
        co.a3[x] = ((-0.5f * h0 + 1.5f * h1) - 1.5f * h2) + 0.5f * h3;
        co.h1[x] = h1;
    }

    // Pass 3 for group g (channels 4g..4g+3). Lanes without an output write into a scratch line,
    // which keeps the loop free of branches.
    static void render (const Coefficients& co, const Chunk& chunk, int g, float* const* dst, const bool* present,
                        int offset) noexcept
    {
        float scratch[kChunk];
        float* out[4];
        for (int lane = 0; lane < 4; ++lane)
            out[lane] = present[lane] ? dst[lane] + offset : scratch;

        auto frame = [&] (int i) __attribute__ ((always_inline)) {
            const int x = chunk.windowOf[i] * NC + 4 * g;
            const float t = chunk.points[i];
            return ((load4 (co.a3 + x) * t + load4 (co.a2 + x)) * t + load4 (co.a1 + x)) * t + load4 (co.h1 + x);
        };

        const int count = chunk.count;
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            Vec4 f0 = frame (i), f1 = frame (i + 1), f2 = frame (i + 2), f3 = frame (i + 3);
            transpose (f0, f1, f2, f3);
            store4 (out[0] + i, f0);
            store4 (out[1] + i, f1);
            store4 (out[2] + i, f2);
            store4 (out[3] + i, f3);
        }
        for (; i < count; ++i)
        {
            const Vec4 f = frame (i);
            for (int lane = 0; lane < 4; ++lane)
                out[lane][i] = f[lane];
        }
    }

    __attribute__ ((always_inline)) static Vec4 interpolate (Vec4 h0, Vec4 h1, Vec4 h2, Vec4 h3, float t) noexcept
    {
        const Vec4 a1 = 0.5f * h2 - 0.5f * h0;
        const Vec4 a2 = ((h0 - 2.5f * h1) + 2.0f * h2) - 0.5f * h3;
        const Vec4 a3 = ((-0.5f * h0 + 1.5f * h1) - 1.5f * h2) + 0.5f * h3;
        return ((a3 * t + a2) * t + a1) * t + h1;
    }

    // Passes 2 and 3 in one, for four or more channels, where every lane of a group is in use:
    // each output frame interpolates straight from its four taps, which beats storing and
    // reloading the coefficients of each window. Also leaves the group's new history. first
    // points at the group's channels in the chunk's first ring frame.
    template <int L>
    static void renderDirect (const float* first, const Chunk& chunk, int g, float (*history)[4],
                             float* const* outputs, int numOutputs, int offset) noexcept
    {
        // Tap indices 0..6: the history, then the first three ring frames.
        Vec4 head[7] {};
        for (int lane = 0; lane < L; ++lane)
            head[lane] = load4 (history[4 * g + lane]);
        transpose (head[0], head[1], head[2], head[3]);
        for (int k = 0; k < 3 && k < chunk.taken; ++k)
            head[4 + k] = loadLanes<L> (first + k * NC);

        // The four taps from tap index f on.
        auto taps = [&] (int f, Vec4& h0, Vec4& h1, Vec4& h2, Vec4& h3) __attribute__ ((always_inline)) {
            if (f < 4)
            {
                h0 = head[f];
                h1 = head[f + 1];
                h2 = head[f + 2];
                h3 = head[f + 3];
                return;
            }
            const float* p = first + (f - 4) * NC;
            h0 = loadLanes<L> (p);
            h1 = loadLanes<L> (p + NC);
            h2 = loadLanes<L> (p + 2 * NC);
            h3 = loadLanes<L> (p + 3 * NC);
        };

        auto frame = [&] (int i) __attribute__ ((always_inline)) {
            Vec4 h0, h1, h2, h3;
            taps (chunk.windowOf[i], h0, h1, h2, h3);
            return interpolate (h0, h1, h2, h3, chunk.points[i]);
        };

        float scratch[kChunk];
        float* dst[4];
        for (int lane = 0; lane < 4; ++lane)
        {
            const int j = 4 * g + lane;
            dst[lane] = (lane < L && j < numOutputs && outputs[j] != nullptr) ? outputs[j] + offset : scratch;
        }

        const int count = chunk.count;
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            Vec4 f0 = frame (i), f1 = frame (i + 1), f2 = frame (i + 2), f3 = frame (i + 3);
            transpose (f0, f1, f2, f3);
            store4 (dst[0] + i, f0);
            store4 (dst[1] + i, f1);
            store4 (dst[2] + i, f2);
            store4 (dst[3] + i, f3);
        }
        for (; i < count; ++i)
        {
            const Vec4 f = frame (i);
            for (int lane = 0; lane < 4; ++lane)
                dst[lane][i] = f[lane];
        }

        // The new history: the last four taps.
        Vec4 last[4];
        taps (chunk.taken, last[0], last[1], last[2], last[3]);
        transpose (last[0], last[1], last[2], last[3]);
        for (int lane = 0; lane < L; ++lane)
            store4 (history[4 * g + lane], last[lane]);
    }

    // Channels 4g..4g+3 of count interleaved frames into the planar outputs, four frames at a time.
    static void deinterleave (const float* frames, int count, int g, float* const* dst, const bool* present,
                              int offset) noexcept
    {
        float scratch[kChunk];
        float* out[4];
        for (int lane = 0; lane < 4; ++lane)
            out[lane] = present[lane] ? dst[lane] + offset : scratch;

        const float* p = frames + 4 * g;
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            Vec4 f0 = load4 (p + i * NC), f1 = load4 (p + (i + 1) * NC);
            Vec4 f2 = load4 (p + (i + 2) * NC), f3 = load4 (p + (i + 3) * NC);
            transpose (f0, f1, f2, f3);
            store4 (out[0] + i, f0);
            store4 (out[1] + i, f1);
            store4 (out[2] + i, f2);
            store4 (out[3] + i, f3);
        }
        for (; i < count; ++i)
            for (int lane = 0; lane < 4; ++lane)
                out[lane][i] = p[i * NC + lane];
    }

    // The new history: the four taps from index taken on.
    static void keepHistory (const float* first, float (*history)[4], int taken) noexcept
    {
        float last[4][NC];
        for (int k = 0; k < 4; ++k)
        {
            const int f = taken + k;
            for (int c = 0; c < NC; ++c)
                last[k][c] = f < 4 ? history[c][f] : first[(f - 4) * NC + c];
        }
        for (int c = 0; c < NC; ++c)
            for (int k = 0; k < 4; ++k)
                history[c][k] = last[k][c];
    }
};

//==============================================================================
// Planar channels into interleaved ring frames, four frames by four channels at a time.
template <int NC>
struct Writer
{
    static constexpr int G = (NC + 3) / 4;

    static void run (float* ring, int capacity, int64_t writePos, const float* const* inputs, int numInputs,
                     int count) noexcept
    {
        const float* src[4 * G];
        for (int j = 0; j < 4 * G; ++j)
            src[j] = (j < NC && j < numInputs) ? inputs[j] : nullptr;

        for (int k = 0; k < count;)
        {
            const int64_t slot = (writePos + k) & (capacity - 1);
            const int run = (int) (count - k < capacity - slot ? count - k : capacity - slot); // up to the wrap
#if defined(__x86_64__)
            if constexpr (NC == 16)
            {
                if (activeLevel() >= Level::avx512)
                {
                    DriftFifoAvx512::write16 (ring + slot * NC, src, k, run);
                    k += run;
                    continue;
                }
            }
#endif
            if constexpr (NC <= 2)
                writeSmall (ring + slot * NC, src, k, run);
            else
                for (int g = 0; g < G; ++g)
                    writeGroup (ring + slot * NC + 4 * g, src + 4 * g, g, k, run);
            k += run;
        }
    }

    // One channel is a copy; two are interleaved four frames at a time, whole vectors out.
    static void writeSmall (float* out, const float* const* src, int from, int run) noexcept
    {
        if constexpr (NC == 1)
        {
            if (src[0] != nullptr)
                std::memcpy (out, src[0] + from, sizeof (float) * (size_t) run);
            else
                std::memset (out, 0, sizeof (float) * (size_t) run);
        }
        else
        {
            int f = 0;
            for (; f + 4 <= run; f += 4)
            {
                const Vec4 c0 = source (src[0], from + f), c1 = source (src[1], from + f);
                store4 (out + 2 * f, __builtin_shufflevector (c0, c1, 0, 4, 1, 5));
                store4 (out + 2 * f + 4, __builtin_shufflevector (c0, c1, 2, 6, 3, 7));
            }
            for (; f < run; ++f)
                for (int c = 0; c < 2; ++c)
                    out[2 * f + c] = src[c] != nullptr ? src[c][from + f] : 0.0f;
        }
    }

    static Vec4 source (const float* p, int at) noexcept { return p != nullptr ? load4 (p + at) : Vec4 {}; }

    static void storeGroup (float* p, int g, Vec4 v) noexcept
    {
        if (4 * g + 4 <= NC)
            store4 (p, v);
        else
            for (int lane = 0; lane < NC - 4 * g; ++lane)
                p[lane] = v[lane];
    }

    static void writeGroup (float* out, const float* const* src, int g, int from, int run) noexcept
    {
        int f = 0;
        for (; f + 4 <= run; f += 4)
        {
            Vec4 c0 = source (src[0], from + f), c1 = source (src[1], from + f);
            Vec4 c2 = source (src[2], from + f), c3 = source (src[3], from + f);
            transpose (c0, c1, c2, c3);
            storeGroup (out + (f + 0) * NC, g, c0);
            storeGroup (out + (f + 1) * NC, g, c1);
            storeGroup (out + (f + 2) * NC, g, c2);
            storeGroup (out + (f + 3) * NC, g, c3);
        }
        for (; f < run; ++f)
            for (int lane = 0; lane < 4 && 4 * g + lane < NC; ++lane)
                out[f * NC + lane] = src[lane] != nullptr ? src[lane][from + f] : 0.0f;
    }
};

template <int... N>
struct WriterTable
{
    using Fn = void (*) (float*, int, int64_t, const float* const*, int, int) noexcept;
    static constexpr Fn table[] = { &Writer<N>::run... };
};

int readPlain (const float* ring, int numChannels, int capacity, int64_t writePos, double step, float (*history)[4],
               int64_t& readPos, double& phase, float* const* outputs, int numOutputs, int frames) noexcept
{
    const int64_t mask = capacity - 1;
    const int numInterpolated = numOutputs < numChannels ? numOutputs : numChannels;

    for (int i = 0; i < frames; ++i)
    {
        while (phase >= 1.0)
        {
            if (readPos >= writePos)
                return i;

            const float* frame = ring + (readPos & mask) * numChannels;
            for (int c = 0; c < numChannels; ++c)
            {
                history[c][0] = history[c][1];
                history[c][1] = history[c][2];
                history[c][2] = history[c][3];
                history[c][3] = frame[c];
            }
            ++readPos;
            phase -= 1.0;
        }

        const float t = (float) phase;
        for (int j = 0; j < numInterpolated; ++j)
            if (outputs[j] != nullptr)
                outputs[j][i] = DriftFifoKernels::catmullRom (history[j], t);

        phase += step;
    }
    return frames;
}

template <int... N>
struct ReaderTable
{
    using Fn = int (*) (const float*, int, int64_t, double, float (*)[4], int64_t&, double&, float* const*, int,
                        int) noexcept;
    static constexpr Fn table[] = { &Reader<N>::run... };
};
} // namespace

//==============================================================================
void DriftFifoKernels::writeFrames (float* ring, int numChannels, int capacity, int64_t writePos,
                                    const float* const* inputs, int numInputs, int count) noexcept
{
    using Table = WriterTable<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16>;

    if (numChannels >= 1 && numChannels <= 16)
    {
        Table::table[numChannels - 1] (ring, capacity, writePos, inputs, numInputs, count);
        return;
    }

    const int64_t mask = capacity - 1;

    for (int k = 0; k < count; ++k)
    {
        float* frame = ring + ((writePos + k) & mask) * numChannels;

        for (int c = 0; c < numChannels; ++c)
            frame[c] = (c < numInputs && inputs[c] != nullptr) ? inputs[c][k] : 0.0f;
    }
}

int DriftFifoKernels::readFrames (const float* ring, int numChannels, int capacity, int64_t writePos, double step,
                                  float (*history)[4], int64_t& readPos, double& phase,
                                  float* const* outputs, int numOutputs, int frames) noexcept
{
    using Table = ReaderTable<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16>;

    if (numChannels >= 1 && numChannels <= 16)
        return Table::table[numChannels - 1] (ring, capacity, writePos, step, history, readPos, phase, outputs,
                                              numOutputs, frames);

    return readPlain (ring, numChannels, capacity, writePos, step, history, readPos, phase, outputs, numOutputs,
                      frames);
}

DriftFifoKernels::Level DriftFifoKernels::widestSupported() noexcept { return widestLevel; }

DriftFifoKernels::Level DriftFifoKernels::activeLevel() noexcept { return ::activeLevel(); }

void DriftFifoKernels::limitLevel (Level widest) noexcept { levelLimit.store (widest, std::memory_order_relaxed); }
