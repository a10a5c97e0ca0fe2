// The live report's view of a FIFO: the reader's trim over a window of report periods, and its
// underruns, from the reader-side samples alone.
#include "FifoMeter.h"

#include <gtest/gtest.h>

namespace
{

struct Reader
{
    DriftFifo fifo;
    FifoMeter meter { fifo };
    int64_t clock = 0;

    // One reader cycle of `frames` clock frames consuming `consumed` FIFO frames.
    void cycle(int64_t frames, int64_t consumed, bool flowing = true)
    {
        clock += frames;
        fifo.readPos.store(fifo.readPos.load() + consumed);
        fifo.flowing.store(flowing);
        meter.sample(clock);
    }
};

} // namespace

TEST(FifoMeter, TrimIsTheConsumptionAgainstTheNominalRatio)
{
    Reader r;
    r.fifo.writerRate = 24000.0;
    r.fifo.readerRate = 48000.0;
    EXPECT_FALSE(r.meter.trimPpm()); // nothing flows yet

    // 48000 clock frames consuming 24000 * 1.0005 FIFO frames: the reader runs 500 ppm fast.
    r.cycle(480, 240);
    EXPECT_FALSE(r.meter.trimPpm()); // one sample is no span
    for (int i = 0; i < 100; ++i)
        r.cycle(480, i < 12 ? 241 : 240);
    const auto trim = r.meter.trimPpm();
    ASSERT_TRUE(trim);
    EXPECT_NEAR(*trim, 500.0, 1e-6);
}

TEST(FifoMeter, CountsEachUnderrunOnceAndStartsTheTrimAfresh)
{
    Reader r;
    r.cycle(512, 512, false); // pre-filling is not an underrun
    r.cycle(512, 512);
    r.meter.trimPpm();
    r.cycle(512, 512);
    EXPECT_NEAR(*r.meter.trimPpm(), 0.0, 1e-9);

    r.cycle(512, 100, false);
    r.cycle(512, 0, false);
    EXPECT_EQ(r.meter.underruns(), 1);

    // The restart jumps the read position; the window must not span it.
    r.cycle(512, 5000);
    r.cycle(512, 512);
    EXPECT_FALSE(r.meter.trimPpm());
    r.cycle(512, 512);
    EXPECT_NEAR(*r.meter.trimPpm(), 0.0, 1e-9);
    EXPECT_EQ(r.meter.underruns(), 1);
}

TEST(FifoMeter, AJumpAheadIsASkipAndTheFirstSecondOfFlowIsSettling)
{
    Reader r;
    r.fifo.writerRate = 44100.0;
    r.fifo.readerRate = 48000.0;
    const auto share = [](int64_t clock) { return clock * 44100 / 48000; };

    r.cycle(512, 0, false); // pre-filling
    r.cycle(512, share(512));
    // Within the first second of flow: a skip and an underrun count as settling.
    r.cycle(512, share(512) + 6000);
    r.cycle(512, 100, false);
    r.cycle(512, 500);
    EXPECT_EQ(r.meter.skips(), 1);
    EXPECT_EQ(r.meter.skipsWhileSettling(), 1);
    EXPECT_EQ(r.meter.underruns(), 1);
    EXPECT_EQ(r.meter.underrunsWhileSettling(), 1);

    // A second later: the reader trimmed 0.2 % fast is no skip; a jump and an underrun count.
    for (int i = 0; i < 100; ++i)
        r.cycle(512, share(512) * 1002 / 1000);
    EXPECT_EQ(r.meter.skips(), 1);
    r.cycle(512, share(512) + 5000);
    r.cycle(512, 10, false);
    EXPECT_EQ(r.meter.skips(), 2);
    EXPECT_EQ(r.meter.skipsWhileSettling(), 1);
    EXPECT_EQ(r.meter.underruns(), 2);
    EXPECT_EQ(r.meter.underrunsWhileSettling(), 1);

    // Each logged at the start of the reader cycle it happened in.
    const std::vector<FifoMeter::Event> events = r.meter.events();
    ASSERT_EQ(events.size(), 4u);
    const bool skip[] = { true, false, true, false };
    const int64_t clock[] = { 1024, 1536, 105 * 512, 106 * 512 };
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(events[i].skip, skip[i]) << i;
        EXPECT_EQ(events[i].clockFrames, clock[i]) << i;
    }
}
