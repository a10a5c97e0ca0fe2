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
