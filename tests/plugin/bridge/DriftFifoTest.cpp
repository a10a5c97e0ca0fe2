#include "DriftFifoTestSupport.h"

#include <mach/mach_time.h>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace
{
double nowSeconds() { return (double) mach_absolute_time() / 1e9; }

bool allZero (const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX)
{
    for (size_t i = from; i < std::min (to, v.size()); ++i)
        if (v[i] != 0.0f)
            return false;
    return true;
}
} // namespace

TEST (DriftFifo, RecordNeverResetAndEmptyCallsTouchNothing)
{
    DriftFifo fifo;
    PlanarBuffer out (2, 64);
    out.channels[0].assign (64, 5.0f);
    out.channels[1].assign (64, 5.0f);
    fifo.flowing = true;

    fifo.pull (out.out(), 2, 64);
    EXPECT_TRUE (allZero (out.channels[0]) && allZero (out.channels[1]));
    EXPECT_TRUE (fifo.flowing);
    EXPECT_EQ (fifo.maxPullFrames, 0);

    pushRamp (fifo, 2, 0, 64);
    EXPECT_EQ (fifo.writePos.load(), 0);
    EXPECT_EQ (fifo.seq.load(), 0u);
    EXPECT_EQ (fifo.maxPushFrames.load(), 0);

    fifo.reset (2);
    fifo.flowing = true;
    out.channels[0].assign (64, 5.0f);
    for (int n : { 0, -3 })
    {
        fifo.pull (out.out(), 2, n);
        fifo.push (out.in(), 2, n);
    }
    EXPECT_EQ (out.channels[0], std::vector<float> (64, 5.0f));
    EXPECT_EQ (fifo.maxPullFrames, 0);
    EXPECT_EQ (fifo.maxPushFrames.load(), 0);
    EXPECT_EQ (fifo.seq.load(), 0u);
    EXPECT_TRUE (fifo.flowing);
}

// The reader pre-fills until the buffered frames reach the target, then starts target frames
// behind the writer: the first sample it delivers is that frame, exactly.
struct TargetCase
{
    double writerRate, readerRate;
    int pushBlock, pullBlock, extraMargin;
    int64_t startFill; // smallest fill that starts draining: ceil(target)
    int64_t startLag;  // how far behind the writer the reader starts: (int64) target
};

void PrintTo (const TargetCase& c, std::ostream* os)
{
    *os << c.writerRate << " to " << c.readerRate << " blocks " << c.pushBlock << " and " << c.pullBlock << " margin "
        << c.extraMargin;
}

class DriftFifoTarget : public ::testing::TestWithParam<TargetCase>
{
};

TEST_P (DriftFifoTarget, DecidesWhenDrainingStartsAndWhere)
{
    const auto& p = GetParam();
    VirtualClockScope clock;
    DriftFifo fifo;
    fifo.reset (1);
    fifo.writerRate = p.writerRate;
    fifo.readerRate = p.readerRate;
    fifo.extraMargin = p.extraMargin;
    PlanarBuffer out (1, p.pullBlock);

    int64_t w = 0;
    auto pushUpTo = [&] (int64_t level) {
        while (w < level)
        {
            const int count = (int) std::min<int64_t> (p.pushBlock, level - w);
            pushRamp (fifo, 1, w, count);
            w += count;
        }
    };

    pushUpTo (p.startFill - 1);
    out.channels[0].assign ((size_t) p.pullBlock, 5.0f);
    fifo.pull (out.out(), 1, p.pullBlock);
    EXPECT_TRUE (allZero (out.channels[0]));
    EXPECT_FALSE (fifo.flowing);
    EXPECT_FALSE (fifo.running);
    EXPECT_EQ (fifo.readPos.load(), 0);

    pushUpTo (p.startFill);
    fifo.pull (out.out(), 1, p.pullBlock);
    EXPECT_TRUE (fifo.flowing);
    EXPECT_EQ (out.at (0, 0), rampValue (p.startFill - p.startLag));
}

INSTANTIATE_TEST_SUITE_P (
    Cases, DriftFifoTarget,
    ::testing::Values (
        // 512 + 512 + 128
        TargetCase { 48000, 48000, 512, 512, 0, 1152, 1152 },
        // 256 frames of widened margin on top
        TargetCase { 48000, 48000, 512, 512, 256, 1408, 1408 },
        // blocks below the floor count as 64: 64 * 0.91875 + 64 + 128 = 250.8
        TargetCase { 44100, 48000, 32, 16, 0, 251, 250 },
        // the ceiling, 0.45 of the ring: 14745.6
        TargetCase { 48000, 48000, 8192, 8192, 4096, 14746, 14745 }));

// The estimate counts the writer's audio since its last push, so a start that ignored it would
// sit up to a block above the controller's set point and wander back over the next minute. A
// start places the reader so that the estimate meets the target, counting whole frames and at
// most one of the writer's blocks for an idle writer.
struct StartCase
{
    uint64_t nanosSinceLastPush;
    int64_t startLag; // frames behind the writer: 1152 - lead
};

class DriftFifoStart : public ::testing::TestWithParam<StartCase>
{
};

TEST_P (DriftFifoStart, PlacesTheReaderWhereTheEstimateMeetsTheTarget)
{
    const auto& p = GetParam();
    VirtualClockScope clock;
    DriftFifo fifo;
    fifo.reset (1);
    PlanarBuffer out (1, 512);

    for (int64_t w = 0; w < 1536; w += 512)
        pushRamp (fifo, 1, w, 512);
    VirtualClock_Advance (p.nanosSinceLastPush);
    fifo.pull (out.out(), 1, 512);

    ASSERT_TRUE (fifo.flowing);
    EXPECT_EQ (out.at (0, 0), rampValue (1536 - p.startLag));
    if (p.startLag > 640) // not clamped: the first block runs with next to no trim
    {
        EXPECT_NEAR (fifo.fillEstimate, 1152.0, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, DriftFifoStart,
                          ::testing::Values (StartCase { 0, 1152 },
                                             // 240.4 frames of writer audio since its push
                                             StartCase { 5'008'334, 912 },
                                             // an idle writer counts for one block, no more
                                             StartCase { 50'000'000, 640 }));

TEST (DriftFifo, PushWritesOnlyWhatFitsAndAlwaysPublishes)
{
    VirtualClockScope clock;
    DriftFifo fifo;
    fifo.reset (1);

    pushRamp (fifo, 1, 0, 32768 - 100);
    VirtualClock_Advance (1'000'000);
    const uint32_t seq = fifo.seq;
    pushRamp (fifo, 1, 32768 - 100, 300);
    EXPECT_EQ (fifo.writePos.load(), 32768);
    EXPECT_EQ (fifo.pushPos.load(), 32768);
    EXPECT_EQ (fifo.seq.load(), seq + 2);
    EXPECT_EQ (fifo.pushTime.load(), nowSeconds());
    EXPECT_EQ (fifo.data[32767], rampValue (32767));
    EXPECT_EQ (fifo.data[0], rampValue (0)) << "the unread first frame was overwritten";

    VirtualClock_Advance (1'000'000);
    pushRamp (fifo, 1, 32768, 50);
    EXPECT_EQ (fifo.writePos.load(), 32768);
    EXPECT_EQ (fifo.pushPos.load(), 32768);
    EXPECT_EQ (fifo.seq.load(), seq + 4);
    EXPECT_EQ (fifo.pushTime.load(), nowSeconds());
    EXPECT_EQ (fifo.data[0], rampValue (0));
}

TEST (DriftFifo, ChannelsBeyondTheCallersAreSilenceAndHistoryStillAdvances)
{
    VirtualClockScope clock;
    DriftFifo fifo;
    fifo.reset (3);
    std::fill (fifo.data.begin(), fifo.data.end(), 9.0f); // stale samples from an earlier lap

    std::vector<float> first (1152);
    for (size_t k = 0; k < first.size(); ++k)
        first[k] = rampValue ((int64_t) k);
    for (int from = 0; from < 1152; from += 512)
    {
        const float* inputs[] = { first.data() + from, nullptr };
        fifo.push (inputs, 2, std::min (512, 1152 - from));
    }
    EXPECT_EQ (fifo.data[3 * 5 + 0], rampValue (5));
    EXPECT_EQ (fifo.data[3 * 5 + 1], 0.0f);
    EXPECT_EQ (fifo.data[3 * 5 + 2], 0.0f);

    // Swap channel 0 onto the second output slot only, leave slot 0 null, ask for two extra.
    PlanarBuffer out (4, 512);
    for (auto& ch : out.channels)
        ch.assign (512, 9.0f);
    float* outputs[] = { nullptr, out.pointers[1], out.pointers[2], out.pointers[3], out.pointers[0] };
    fifo.pull (outputs, 5, 512);

    ASSERT_TRUE (fifo.flowing);
    EXPECT_TRUE (allZero (out.channels[1]) && allZero (out.channels[2]));
    EXPECT_TRUE (allZero (out.channels[3]) && allZero (out.channels[0]));
    // Channel 0 had no output, yet its history holds the last frames taken.
    const int64_t last = fifo.readPos - 1;
    EXPECT_EQ (fifo.history[0][3], rampValue (last));
    EXPECT_EQ (fifo.history[0][2], rampValue (last - 1));
}

// At a ratio of exactly 1 with the controller settled (estimate equal to the target, integral
// 0), the step is exactly one frame and every interpolation lands on a tap: what comes out is
// what went in, delayed, bit for bit.
TEST (DriftFifo, SettledAtRatioOneDeliversTheInputSampleForSample)
{
    VirtualClockScope clock;
    DriftFifo fifo;
    auto noise = [] (int64_t frame, int channel) {
        uint64_t x = (uint64_t) frame * 0x9E3779B97F4A7C15ull + (uint64_t) channel * 0xD1B54A32D192ED03ull;
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 32;
        return (float) ((double) (x >> 40) / (double) (1u << 23) - 1.0);
    };
    LockedStream stream (fifo, 3, noise);
    stream.start();

    for (int b = 0; b < 200; ++b)
    {
        stream.block();
        ASSERT_EQ (fifo.fillEstimate, LockedStream::kTarget);
        ASSERT_EQ (fifo.integral, 0.0);
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (stream.out.at (c, i), noise (LockedStream::firstFrame + 1024 + 512 * b + i, c))
                    << "block " << b << " channel " << c << " frame " << i;
    }
}

// A fill above 2 x target + 4096 makes the reader jump back to the target; the phase and the
// history stay, so the two frames already taken still come out before the new position's.
struct ResyncCase
{
    int extra;
    bool resynchronises;
};

void PrintTo (const ResyncCase& c, std::ostream* os) { *os << "extra " << c.extra; }

class DriftFifoResync : public ::testing::TestWithParam<ResyncCase>
{
};

TEST_P (DriftFifoResync, JumpsBackToTheTargetAboveTheThreshold)
{
    VirtualClockScope clock;
    DriftFifo fifo;
    LockedStream stream (fifo, 1);
    stream.start();
    stream.block();
    const float next = rampValue (LockedStream::firstFrame + 1024 + 512); // the next block's first frame

    for (int left = GetParam().extra; left > 0; left -= 512)
        stream.push (std::min (left, 512));
    stream.push (512); // fill is now 1154 + extra; the threshold is 2 x 1154 + 4096 = 6404
    fifo.integral = 0.0005;
    const int64_t before = fifo.readPos;
    const int64_t w = fifo.writePos;
    stream.pull();

    EXPECT_EQ (stream.out.at (0, 0), next);
    if (GetParam().resynchronises)
    {
        EXPECT_EQ (fifo.readPos.load(), w - 1154 + 512);
        EXPECT_EQ (fifo.integral, 0.0);
        EXPECT_EQ (stream.out.at (0, 1), next + 1.0f);
        for (int i = 2; i < 512; ++i)
            ASSERT_EQ (stream.out.at (0, i), rampValue (w - 1154 + i - 2)) << i;
    }
    else
    {
        EXPECT_NE (fifo.integral, 0.0);
        EXPECT_GE (fifo.readPos - before, 512);
        EXPECT_LE (fifo.readPos - before, 514);
    }
    EXPECT_TRUE (fifo.flowing);
}

INSTANTIATE_TEST_SUITE_P (Cases, DriftFifoResync,
                          ::testing::Values (ResyncCase { 5250, false }, ResyncCase { 5251, true }));

// With host blocks of 8192 frames the target sits at its ceiling of 14745.6 and 2 x target + 4096
// lies beyond the ring, where no fill can reach. The overrun threshold stops where the writer's
// next block no longer fits: 32768 - 8192.
class DriftFifoLargeBlockOverrun : public ::testing::TestWithParam<int>
{
};

TEST_P (DriftFifoLargeBlockOverrun, IsStillDetectedWhenTwiceTheTargetExceedsTheRing)
{
    VirtualClockScope clock;
    DriftFifo fifo;
    fifo.reset (1);
    PlanarBuffer out (1, 8192);
    pushRamp (fifo, 1, 0, 8192);
    pushRamp (fifo, 1, 8192, 8192);
    fifo.pull (out.out(), 1, 8192);
    ASSERT_TRUE (fifo.flowing);

    // The reader stalls while the writer keeps going, up to the fill this case asks for.
    const int64_t wanted = GetParam();
    for (int64_t w = fifo.writePos; w - fifo.readPos < wanted; w = fifo.writePos)
        pushRamp (fifo, 1, w, (int) std::min<int64_t> (8192, wanted - (w - fifo.readPos)));
    ASSERT_EQ (fifo.writePos - fifo.readPos, wanted);

    fifo.pull (out.out(), 1, 8192);
    const int64_t fillAfter = fifo.writePos - fifo.readPos;
    if (wanted > 32768 - 8192)
        EXPECT_LT (fillAfter, 14746 - 8000);
    else
        EXPECT_GT (fillAfter, wanted - 8300);
}

INSTANTIATE_TEST_SUITE_P (Fills, DriftFifoLargeBlockOverrun, ::testing::Values (24576, 24577, 32768));

TEST (DriftFifo, UnderrunInMidBlockKeepsWhatWasDeliveredThenPrefillsWithAWiderTarget)
{
    VirtualClockScope clock;
    DriftFifo fifo;
    LockedStream stream (fifo, 2);
    stream.start();
    stream.block();

    // The writer stops; 642 frames are left, and the second pull runs dry part of the way through.
    stream.pull();
    ASSERT_TRUE (fifo.flowing);
    for (auto& ch : stream.out.channels)
        ch.assign (512, 9.0f);
    stream.pull();

    const auto& ch0 = stream.out.channels[0];
    const size_t dry = (size_t) (std::find (ch0.begin(), ch0.end(), 0.0f) - ch0.begin());
    ASSERT_GT (dry, 100u);
    ASSERT_LT (dry, 200u);
    for (size_t i = 1; i < dry; ++i)
        ASSERT_NEAR (ch0[i] - ch0[i - 1], 1.0f, 0.01f) << i;
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE (allZero (stream.out.channels[(size_t) c], dry)) << c;
    EXPECT_FLOAT_EQ (stream.out.at (1, (int) dry - 1), 2.0f * ch0[dry - 1]);
    EXPECT_EQ (fifo.readPos.load(), fifo.writePos);
    EXPECT_FALSE (fifo.flowing);
    EXPECT_FALSE (fifo.running);
    EXPECT_EQ (fifo.extraMargin, 256); // within a second of the start, writer active

    // Pre-filling again, now to 1154 + 256.
    stream.push (512);
    stream.push (512);
    stream.push (385);
    stream.pull();
    EXPECT_FALSE (fifo.flowing);
    EXPECT_TRUE (allZero (stream.out.channels[0]));
    stream.push (1);
    stream.pull();
    EXPECT_TRUE (fifo.flowing);
    EXPECT_EQ (stream.out.at (0, 0), rampValue (stream.written - 1410));
}

// What the integral has learnt of the clocks' drift survives an underrun; only reset clears it.
TEST (DriftFifo, IntegralCarriesOverAnUnderrunUntilReset)
{
    VirtualClockScope clock;
    DriftFifo fifo;
    LockedStream stream (fifo, 1);
    stream.start();
    stream.block();
    fifo.integral = -0.0005;

    // The writer stops and the reader runs dry, then pre-fills and starts again.
    while (fifo.running)
        stream.pull();
    while (! fifo.running)
    {
        stream.push (512);
        stream.pull();
    }
    EXPECT_NEAR (fifo.integral, -0.0005, 1e-5);

    fifo.reset (1);
    EXPECT_EQ (fifo.integral, 0.0);
}

// Only an underrun soon after a start, while the writer is still delivering, widens the margin.
struct MarginCase
{
    double secondsAfterStart;
    double secondsSinceLastPush;
    int expectedMargin;
};

void PrintTo (const MarginCase& c, std::ostream* os)
{
    *os << c.secondsAfterStart << " s after the start and " << c.secondsSinceLastPush << " s after a push";
}

class DriftFifoUnderrunMargin : public ::testing::TestWithParam<MarginCase>
{
};

TEST_P (DriftFifoUnderrunMargin, GrowsOnlyForEarlyUnderrunsWithAnActiveWriter)
{
    const auto& p = GetParam();
    VirtualClockScope clock;
    DriftFifo fifo;
    LockedStream stream (fifo, 1);
    stream.start();

    VirtualClock_Advance ((uint64_t) ((p.secondsAfterStart - p.secondsSinceLastPush) * 1e9));
    stream.push (512);
    VirtualClock_Advance ((uint64_t) (p.secondsSinceLastPush * 1e9));
    PlanarBuffer big (1, 4096);
    fifo.pull (big.out(), 1, 4096);

    ASSERT_FALSE (fifo.running);
    EXPECT_EQ (fifo.extraMargin, p.expectedMargin);
}

INSTANTIATE_TEST_SUITE_P (Cases, DriftFifoUnderrunMargin,
                          ::testing::Values (MarginCase { 0.5, 0.0, 256 },
                                             MarginCase { 0.95, 0.09, 256 },
                                             MarginCase { 1.2, 0.0, 0 },
                                             MarginCase { 0.5, 0.15, 0 }));

// A reader twice as fast as its writer runs dry again and again, each time within a second of its
// start while the writer pushes every 10 ms: the margin grows by 256 per underrun and stops at
// 4096.
TEST (DriftFifo, RepeatedEarlyUnderrunsWidenTheMarginUpTo4096)
{
    VirtualClockScope clock (0);
    DriftFifo fifo;
    fifo.reset (1);
    PlanarBuffer in (1, 480), out (1, 480);

    std::vector<int> margins;
    for (uint64_t tick = 0; margins.size() < 20; tick += 5'000'000)
    {
        VirtualClock_AdvanceTo (tick);
        if (tick % 10'000'000 == 0)
            fifo.push (in.in(), 1, 480);
        const bool wasRunning = fifo.running;
        fifo.pull (out.out(), 1, 480);
        if (wasRunning && ! fifo.running)
            margins.push_back (fifo.extraMargin);
        ASSERT_LT (tick, 60'000'000'000ull);
    }

    for (size_t k = 0; k < margins.size(); ++k)
        EXPECT_EQ (margins[k], std::min (256 * (int) (k + 1), 4096)) << "underrun " << k + 1;
}

// A fill held far above the target pushes the trim to its limit and no further: the reader then
// takes exactly 1.002 frames per output frame, and the integral rests at its own limit.
TEST (DriftFifo, SustainedHighFillDrivesTheTrimToItsLimitAndNoFurther)
{
    VirtualClockScope clock;
    DriftFifo fifo;
    LockedStream stream (fifo, 1);
    stream.start();
    for (int left = 4000; left > 0; left -= 500)
        stream.push (500);

    for (int b = 0; b < 700; ++b)
        stream.block();
    EXPECT_EQ (fifo.integral, 0.001);
    EXPECT_EQ (trimOf (fifo), 0.002);

    const int64_t before = fifo.readPos;
    for (int b = 0; b < 500; ++b)
    {
        stream.block();
        ASSERT_TRUE (fifo.flowing);
    }
    const double taken = (double) (fifo.readPos - before);
    EXPECT_NEAR (taken, 500 * 512 * 1.002, 1.5);
}
