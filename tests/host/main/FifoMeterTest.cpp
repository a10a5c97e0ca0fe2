// The live report's and the plot's view of a FIFO, from the reader-side samples alone: the fill
// over each report interval from every cycle, the reader's trim within a stretch of flow, and
// its underruns and skips.
#include "FifoMeter.h"
#include "WriterLog.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <platform/VirtualClock.h>

#include <cmath>
#include <vector>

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
        meter.sample(clock, double(clock) / fifo.readerRate.load(), clock - frames);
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

// A flowing reader that did not move at all in a cycle did not pull: the device got a silent
// cycle (the bridge found its lock busy). Neither an underrun nor a skip, it is logged all the same.
TEST(FifoMeter, ACycleWithoutAPullIsLoggedAsSilenceStoodIn)
{
    Reader r;
    r.cycle(512, 0, false);
    r.cycle(512, 512);
    r.cycle(512, 512);
    r.cycle(512, 0);
    r.cycle(512, 512);
    EXPECT_EQ(r.meter.underruns(), 0);
    EXPECT_EQ(r.meter.skips(), 0);
    const std::vector<FifoMeter::Event> events = r.meter.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].idle);
    EXPECT_EQ(events[0].receivedFrame, 3 * 512);
    EXPECT_EQ(events[0].silenceFrames, 512);
    EXPECT_EQ(events[0].writerFrames, 0.0);
}

TEST(FifoMeter, ATraceFullForTheRunStillCountsWhatFollows)
{
    DriftFifo fifo;
    FifoMeter meter(fifo, 3);
    fifo.flowing.store(true);
    for (int i = 1; i <= 3; ++i)
        meter.sample(512 * i, 0.01 * i, 512 * (i - 1));
    fifo.flowing.store(false);
    meter.sample(512 * 4, 0.04, 512 * 3);
    EXPECT_EQ(meter.trace().size(), 3u);
    EXPECT_EQ(meter.underruns(), 1);
}

namespace
{

// A real FIFO between a 44100 Hz writer of 441-frame blocks and a 48000 Hz reader of 512-frame
// cycles, on the virtual clock. The writer sends a ramp (frame k is 1000 + k), which the
// interpolator reproduces exactly, so every delivered sample says which writer position it came
// from: the meter's account can be checked against the audio itself.
struct RampPath
{
    static constexpr double kWriterRate = 44100.0;
    static constexpr double kReaderRate = 48000.0;
    static constexpr int kBlock = 441;
    static constexpr int kCycle = 512;
    static constexpr float kOffset = 1000.0f;

    DriftFifo fifo;
    FifoMeter meter { fifo, 4000 };
    std::vector<float> received;
    int64_t written = 0;

    RampPath()
    {
        VirtualClock_Enable(1'000'000'000);
        fifo.writerRate = kWriterRate;
        fifo.readerRate = kReaderRate;
        fifo.reset(1);
    }
    ~RampPath() { VirtualClock_Disable(); }

    // Writer blocks fall due every 10 ms, reader cycles every 10.67 ms; a stalled side does
    // nothing from `from` for `seconds`, then catches up on what fell due meanwhile at once.
    void run(double until, bool writerStalls, double from, double seconds)
    {
        int64_t block = 0, cycle = 0;
        const auto due = [&](int64_t n, int frames, double rate, bool stalls)
        {
            const double t = double(n) * frames / rate;
            return stalls && t >= from && t < from + seconds ? from + seconds : t;
        };
        for (;;)
        {
            const double w = due(block, kBlock, kWriterRate, writerStalls);
            const double r = due(cycle, kCycle, kReaderRate, ! writerStalls);
            if (std::min(w, r) >= until)
                break;
            VirtualClock_AdvanceTo(1'000'000'000 + uint64_t(std::llround(std::min(w, r) * 1e9)));
            if (w <= r)
            {
                float ramp[kBlock];
                for (int k = 0; k < kBlock; ++k)
                    ramp[k] = kOffset + float(written + k);
                const float* in[] = { ramp };
                fifo.push(in, 1, kBlock);
                written += kBlock;
                ++block;
            }
            else
            {
                float out[kCycle];
                float* outs[] = { out };
                fifo.pull(outs, 1, kCycle);
                const auto at = int64_t(received.size());
                received.insert(received.end(), out, out + kCycle);
                ++cycle;
                meter.sample(cycle * kCycle, r, at);
            }
        }
    }

    // The writer position a delivered sample came from.
    double positionAt(int64_t n) const { return double(received[size_t(n)]) - kOffset; }
};

} // namespace

// A host that stalls makes the reader run dry and restart a target behind; a device that stalls
// makes it jump ahead, then (catching up) run dry. Whatever the meter says of each (where the
// audio broke, the silence, the writer frames passed over) must be what the audio shows, to a
// frame.
TEST(FifoMeterAccount, SaysExactlyWhatTheFifoDidToTheAudio)
{
    for (const bool writerStalls : { true, false })
    {
        SCOPED_TRACE(writerStalls ? "writer stalls" : "reader stalls");
        RampPath p;
        p.run(3.0, writerStalls, 1.5, 0.3);
        const std::vector<FifoMeter::Event> events = p.meter.events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().skip, ! writerStalls);
        for (const FifoMeter::Event& e : events)
        {
            const int64_t r = e.receivedFrame;
            ASSERT_GT(r, 2);
            // The step the reader took just before the break.
            const double step = p.positionAt(r - 1) - p.positionAt(r - 2);
            const double expectedNext = p.positionAt(r - 1) + step;
            if (e.skip)
            {
                EXPECT_EQ(e.silenceFrames, 0);
                EXPECT_NEAR(e.fromWriterFrame, expectedNext, 0.05);
                // The jump keeps the interpolator's taps: its first three frames blend both sides.
                EXPECT_NEAR(e.fromWriterFrame + e.writerFrames + 3 * step, p.positionAt(r + 3), 1.0);
                continue;
            }
            ASSERT_TRUE(e.restarted);
            ASSERT_NE(p.received[size_t(r - 1)], 0.0f);
            EXPECT_EQ(p.received[size_t(r)], 0.0f);
            const int64_t back = r + e.silenceFrames;
            for (int64_t n = r; n < back; ++n)
                ASSERT_EQ(p.received[size_t(n)], 0.0f) << n;
            EXPECT_NE(p.received[size_t(back)], 0.0f);
            EXPECT_NEAR(e.fromWriterFrame, expectedNext, 0.05);
            EXPECT_NEAR(e.fromWriterFrame + e.writerFrames, p.positionAt(back), 1.0);
        }
        EXPECT_EQ(int64_t(events.size()), p.meter.underruns() + p.meter.skips());
    }
}

// Both logs run on real-time threads (the FIFO's reader after every pull, its writer after every
// write): neither may allocate, whatever they log.
TEST(FifoMeterAccount, TheReaderAndTheWriterLogAllocateNothing)
{
    Reader r;
    WriterLog writes;
    const ScopedAllocationCount allocations;
    for (int i = 0; i < 200; ++i)
    {
        const bool flowing = i % 7 != 3;  // an underrun every few cycles
        const double jump = i % 11 == 5 ? 8000 : 0; // and a skip
        r.cycle(512, flowing ? 512 + jump : 0, flowing);
        // Every third write falls short, as into a full ring.
        writes.note(int64_t(i) * 512, int64_t(i) * 512 + (i % 3 == 0 ? 100 : 512), int64_t(i) * 600, 512);
    }
    EXPECT_EQ(allocations.count(), 0);
    EXPECT_GT(r.meter.underruns(), 0);
    EXPECT_GT(r.meter.skips(), 0);
    EXPECT_GT(writes.anchors().size(), 1u);
}
