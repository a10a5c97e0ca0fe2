#include "bridge/DriftFifoKernels.h"

#include <cstring>

// The loops are specialised on the channel count and work on four channels at a time in 128-bit
// vectors (GCC/Clang vector extensions: SSE on x86-64, NEON on arm64, nothing newer assumed).
// Each lane does exactly the scalar operations in the scalar order, and the library is built
// without contraction into fused multiply-adds, so every sample is bit-identical to the plain
// per-channel loop.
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
// The resampling loop, in chunks of output frames and two passes per chunk. The first pass walks
// the phase alone (it does not depend on the channel): it counts the ring frames each output
// frame takes first, and so where its four taps start, and records its interpolation point. The
// second pass runs once per group of four channels and interpolates each output frame straight
// from its four taps. A chunk never crosses the end of the ring, so inside it the taps are the
// history followed by consecutive ring frames: tap index f < 4 is history, f >= 4 is ring frame
// start + f - 4.
template <int NC>
struct Reader
{
    static constexpr int G = (NC + 3) / 4;
    static constexpr int kLastLanes = NC - 4 * (G - 1); // channels in the last group
    static constexpr int kChunk = 128;                 // output frames

    struct Chunk
    {
        int tapsAt[kChunk];   // tap index of output frame i's oldest tap
        float points[kChunk]; // its interpolation point
        int count = 0;        // output frames in the chunk
        int taken = 0;        // ring frames the chunk takes, an incomplete last frame's included
    };

    static int run (const float* ring, int capacity, int64_t writePos, double step, float (*history)[4],
                    int64_t& readPos, double& phase, float* const* outputs, int numOutputs, int frames) noexcept
    {
        const int64_t mask = capacity - 1;
        int done = 0;
        Chunk chunk;

        while (done < frames)
        {
            const int64_t start = readPos & mask;
            const bool dry = schedule (chunk, writePos - readPos, capacity - start, step, phase, frames - done);

            for (int g = 0; g < G - 1; ++g)
                renderGroup<4> (ring + start * NC + 4 * g, chunk, g, history, outputs, numOutputs, done);
            renderGroup<kLastLanes> (ring + start * NC + 4 * (G - 1), chunk, G - 1, history, outputs, numOutputs,
                                     done);

            readPos += chunk.taken;
            done += chunk.count;
            if (dry)
                break;
        }
        return done;
    }

    // Pass 1. Stops early when the ring runs dry (returns true) or at the end of the ring; either
    // way the frames taken for an output frame not yet complete stay taken, as in the plain loop.
    static bool schedule (Chunk& chunk, int64_t available, int64_t untilWrap, double step, double& phase,
                          int wanted) noexcept
    {
        const int limit = wanted < kChunk ? wanted : kChunk;
        double ph = phase;
        int64_t taken = 0;
        int count = 0;
        bool dry = false, wrap = false;

        for (; count < limit; ++count)
        {
            while (ph >= 1.0)
            {
                if (taken >= available)
                {
                    dry = true;
                    break;
                }
                if (taken == untilWrap)
                {
                    wrap = true;
                    break;
                }
                ++taken;
                ph -= 1.0;
            }
            if (dry || wrap)
                break;

            chunk.tapsAt[count] = (int) taken;
            chunk.points[count] = (float) ph;
            ph += step;
        }

        chunk.count = count;
        chunk.taken = (int) taken;
        phase = ph;
        return dry;
    }

    static Vec4 interpolate (Vec4 h0, Vec4 h1, Vec4 h2, Vec4 h3, float t) noexcept
    {
        const Vec4 a1 = 0.5f * h2 - 0.5f * h0;
        const Vec4 a2 = ((h0 - 2.5f * h1) + 2.0f * h2) - 0.5f * h3;
        const Vec4 a3 = ((-0.5f * h0 + 1.5f * h1) - 1.5f * h2) + 0.5f * h3;
        return ((a3 * t + a2) * t + a1) * t + h1;
    }

    // Pass 2 for one group: Catmull-Rom per output frame, four frames at a time turned from
    // frame order into channel order for the planar outputs. Slots without an output write into
    // a scratch line, which keeps the loop free of branches. first points at the group's
    // channels in the chunk's first ring frame.
    template <int L>
    static void renderGroup (const float* first, const Chunk& chunk, int g, float (*history)[4],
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
        auto taps = [&] (int f, Vec4& h0, Vec4& h1, Vec4& h2, Vec4& h3) {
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

        auto frame = [&] (int i) {
            Vec4 h0, h1, h2, h3;
            taps (chunk.tapsAt[i], h0, h1, h2, h3);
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
            for (int g = 0; g < G; ++g)
                writeGroup (ring + slot * NC + 4 * g, src + 4 * g, g, k, run);
            k += run;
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
