// The events a direction's result and plot show: the FIFO's underruns and skips and the losses
// found in the received audio, on the job's clock and in time order; and how late a thread was
// around one of them, not at its worst over the run.
#include "JobEvents.h"

#include <gtest/gtest.h>

TEST(JobEvents, PlacesEveryKindOnTheJobsClockInTimeOrder)
{
    const std::vector<FifoMeter::Event> fifo { { false, 48000 }, { true, 96000 } };
    LossReport losses;
    losses.found = true;
    losses.gaps.push_back({ 48096, 0.4, 0.0 });
    losses.missing.push_back({ 48096, 0.39, 1.2 });
    losses.missing.push_back({ 4800, 0.01, 0.1 });
    const RunEvents events = runEvents(fifo, losses, FrameTimes::from(0, 2.0, 48000.0));
    ASSERT_EQ(events.size(), 5u);
    const RunEvent::Kind kinds[] = { RunEvent::Kind::missing, RunEvent::Kind::underrun, RunEvent::Kind::gap,
                                     RunEvent::Kind::missing, RunEvent::Kind::skip };
    const double at[] = { 2.1, 3.0, 3.002, 3.002, 4.0 };
    const double length[] = { 0.01, 0.0, 0.4, 0.39, 0.0 };
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(events[i].kind, kinds[i]) << i;
        EXPECT_NEAR(events[i].seconds, at[i], 1e-9) << i;
        EXPECT_DOUBLE_EQ(events[i].lengthSeconds, length[i]) << i;
    }
}

TEST(WakeMeter, SaysHowLateAThreadWasAroundAMoment)
{
    WakeMeter meter;
    EXPECT_FALSE(meter.lateMsAround(0, ~uint64_t(0)));
    // Every 10 ms, 0.5 ms late as a rule (the offset is no lateness), 40.5 ms late once at 1 s
    // and 20.5 ms at 3 s.
    for (uint64_t due = 0; due < 4'000'000'000; due += 10'000'000)
        meter.record(due, due == 1'000'000'000 ? 40'500'000 : due == 3'000'000'000 ? 20'500'000 : 500'000);
    EXPECT_NEAR(meter.spreadMs(), 40.0, 1e-9);
    EXPECT_NEAR(*meter.lateMsAround(2'900'000'000, 3'020'000'000), 20.0, 1e-9);
    EXPECT_NEAR(*meter.lateMsAround(1'500'000'000, 2'500'000'000), 0.0, 1e-9);
    EXPECT_FALSE(meter.lateMsAround(5'000'000'000, 6'000'000'000));
}
