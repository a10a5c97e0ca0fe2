// The live report's and the plot's view of a FIFO, from the reader-side samples alone: the fill
// over each report interval from every cycle, the reader's trim within a stretch of flow, and
// its underruns and skips.
#include "FifoMeter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

struct Reader
{
    DriftFifo fifo;
    FifoMeter meter { fifo, 1000 };
    int64_t clock = 0;
    double position = 0; // where the reader stands, fraction included

    // One reader cycle of `frames` clock frames consuming `consumed` FIFO frames, after which the
    // FIFO holds `fill` frames.
    void cycle(int64_t frames, double consumed, bool flowing = true, int64_t fill = 1000)
    {
        clock += frames;
        position += consumed;
        fifo.readPos.store(int64_t(std::floor(position)));
        fifo.phase = position - std::floor(position);
        fifo.writePos.store(fifo.readPos.load() + fill);
        fifo.flowing.store(flowing);
        meter.sample(clock, double(clock) / fifo.readerRate.load());
    }
};

} // namespace

TEST(FifoMeter, EachIntervalGivesTheMeanAndRangeOfEveryCycleInIt)
{
    Reader r;
    // A sawtooth around 900 frames: a single reading would say anything from 400 to 1400.
    for (int i = 0; i < 40; ++i)
        r.cycle(512, 512, true, 400 + (i % 4) * 1000 / 3);
    FifoMeter::Interval first = r.meter.nextInterval();
    EXPECT_EQ(first.fill.cycles, 40);
    EXPECT_NEAR(first.fill.mean, 900.0, 0.5);
    EXPECT_EQ(first.fill.min, 400);
    EXPECT_EQ(first.fill.max, 1400);
    EXPECT_TRUE(first.flowing);

    // The next interval holds only its own cycles.
    r.cycle(512, 512, true, 2000);
    r.cycle(512, 0, false, 3000);
    const FifoMeter::Interval second = r.meter.nextInterval();
    EXPECT_EQ(second.fill.cycles, 2);
    EXPECT_DOUBLE_EQ(second.fill.mean, 2500.0);
    EXPECT_FALSE(second.flowing);

    // No cycle since (a reader that stalled): the fill as it stands.
    r.fifo.writePos.store(r.fifo.readPos.load() + 777);
    const FifoMeter::Interval idle = r.meter.nextInterval();
    EXPECT_EQ(idle.fill.cycles, 0);
    EXPECT_EQ(idle.fill.min, 777);
    EXPECT_DOUBLE_EQ(idle.fill.mean, 777.0);
}

TEST(FifoMeter, TrimIsTheConsumptionAgainstTheNominalRatioAtEveryCycle)
{
    Reader r;
    r.fifo.writerRate = 24000.0;
    r.fifo.readerRate = 48000.0;
    EXPECT_FALSE(r.meter.nextInterval().trimPpm); // nothing flows yet
    r.cycle(480, 0, false);

    // Each 480 clock frames consume 240 * 1.0005 FIFO frames: the reader runs 500 ppm fast, which
    // the fraction of the read position shows at once, cycle by cycle.
    r.cycle(480, 240.12);
    EXPECT_FALSE(trimPpmAt(r.meter.trace(), 1)); // a stretch's first cycle is no span
    for (int i = 0; i < 300; ++i)
        r.cycle(480, 240.12);
    const auto trace = r.meter.trace();
    ASSERT_EQ(trace.size(), 302u);
    for (size_t i = 2; i < trace.size(); ++i)
    {
        const auto trim = trimPpmAt(trace, i);
        ASSERT_TRUE(trim) << i;
        EXPECT_NEAR(*trim, 500.0, 1e-3) << i;
    }
    // The window ends a second back: a change shows within it.
    for (int i = 0; i < 100; ++i)
        r.cycle(480, 240.0);
    EXPECT_NEAR(*r.meter.nextInterval().trimPpm, 0.0, 1e-3);
}

TEST(FifoMeter, AnUnderrunOrASkipStartsTheTrimAfresh)
{
    Reader r;
    r.cycle(512, 0, false); // pre-filling is not an underrun
    r.cycle(512, 512);
    r.cycle(512, 512);
    EXPECT_NEAR(*r.meter.nextInterval().trimPpm, 0.0, 1e-9);

    r.cycle(512, 100, false);
    r.cycle(512, 0, false);
    EXPECT_EQ(r.meter.underruns(), 1);
    EXPECT_FALSE(r.meter.nextInterval().trimPpm);

    // The restart jumps the read position; the trim must not span it.
    r.cycle(512, 5000);
    EXPECT_FALSE(r.meter.nextInterval().trimPpm);
    r.cycle(512, 512);
    EXPECT_NEAR(*r.meter.nextInterval().trimPpm, 0.0, 1e-9);
    EXPECT_EQ(r.meter.underruns(), 1);

    // Nor the jump of a skip.
    r.cycle(512, 512 + 6000);
    EXPECT_EQ(r.meter.skips(), 1);
    EXPECT_FALSE(r.meter.nextInterval().trimPpm);
    r.cycle(512, 512);
    EXPECT_NEAR(*r.meter.nextInterval().trimPpm, 0.0, 1e-9);
}

TEST(FifoMeter, AJumpAheadIsASkipAndTheFirstSecondOfFlowIsSettling)
{
    Reader r;
    r.fifo.writerRate = 44100.0;
    r.fifo.readerRate = 48000.0;
    const double share = 512.0 * 44100.0 / 48000.0;

    r.cycle(512, 0, false); // pre-filling
    r.cycle(512, share);
    // Within the first second of flow: a skip and an underrun count as settling.
    r.cycle(512, share + 6000);
    r.cycle(512, 100, false);
    r.cycle(512, 500);
    EXPECT_EQ(r.meter.skips(), 1);
    EXPECT_EQ(r.meter.skipsWhileSettling(), 1);
    EXPECT_EQ(r.meter.underruns(), 1);
    EXPECT_EQ(r.meter.underrunsWhileSettling(), 1);

    // A second later: the reader trimmed 0.2 % fast is no skip; a jump and an underrun count.
    for (int i = 0; i < 100; ++i)
        r.cycle(512, share * 1.002);
    EXPECT_EQ(r.meter.skips(), 1);
    r.cycle(512, share + 5000);
    r.cycle(512, 10, false);
    EXPECT_EQ(r.meter.skips(), 2);
    EXPECT_EQ(r.meter.skipsWhileSettling(), 1);
    EXPECT_EQ(r.meter.underruns(), 2);
    EXPECT_EQ(r.meter.underrunsWhileSettling(), 1);
}

TEST(FifoMeter, ATraceFullForTheRunStillCountsWhatFollows)
{
    DriftFifo fifo;
    FifoMeter meter(fifo, 3);
    fifo.flowing.store(true);
    for (int i = 1; i <= 3; ++i)
        meter.sample(512 * i, 0.01 * i);
    fifo.flowing.store(false);
    meter.sample(512 * 4, 0.04);
    EXPECT_EQ(meter.trace().size(), 3u);
    EXPECT_EQ(meter.underruns(), 1);
}
