// The events a direction's result and plot show: the FIFO's underruns and skips and the losses
// found in the received audio, on the job's clock and in time order; and how late a thread was
// around one of them, not at its worst over the run.
#include "JobEvents.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using Cause = AccountedLoss::Cause;
using Evidence = RunEvent::Evidence;

const RunEvent* find(const RunEvents& events, RunEvent::Kind kind, double seconds)
{
    for (const RunEvent& e : events)
        if (e.kind == kind && std::abs(e.seconds - seconds) < 1e-6)
            return &e;
    return nullptr;
}

} // namespace

// The account sizes every loss; the alignment confirms it where it sees a break near it, cannot
// place it where the material repeats (a size a period off), or sees nothing there. What the
// alignment alone finds counts only when the audio shows it plainly.
TEST(JobEvents, TheAccountSizesEveryLossAndTheAlignmentSaysWhereItSawIt)
{
    const double rate = 48000.0;
    std::vector<AccountedLoss> account;
    // A host stall at 1 s: the reader ran dry; the alignment sees 0.49 s missing 1 ms later.
    account.push_back({ Cause::underrun, 48000, 48000 + 23712, 0.494, 0.493, 0.5, 0.0 });
    // A skip at 2 s that the alignment sizes a whole period of the material longer.
    account.push_back({ Cause::skip, 96000, 96000, 0.0, 0.3, 1.2, -0.3 });
    // Frames the writer dropped at 3 s, with no trace in the audio.
    account.push_back({ Cause::dropped, 144000, 144000, 0.0, 0.02, 1.9, -0.02 });
    // An underrun in the silence before the signal: it lost nothing.
    account.push_back({ Cause::underrun, 4800, 5000, 0.0, 0.0, 0.0, 0.0 });
    LossReport alignment;
    alignment.found = true;
    alignment.gaps.push_back({ 48048, 0.494, 0.0 });
    alignment.missing.push_back({ 48048, 0.492, 0.5 });
    alignment.missing.push_back({ 96010, 1.8, 1.2, true });
    // Found by the alignment alone: inserted silence at 4 s (plain), and a piece at 0.6 s whose
    // size the repeating material leaves open.
    alignment.gaps.push_back({ 192000, 0.01, 0.0 });
    alignment.missing.push_back({ 28800, 0.039, 0.1, true });

    Agreement agreement;
    const RunEvents events = runEvents(account, alignment, FrameTimes::from(0, 1.0, rate), rate, &agreement);
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_LE(events[i - 1].seconds, events[i].seconds);

    struct Expected
    {
        RunEvent::Kind kind;
        double seconds, length;
        Evidence evidence;
    };
    for (const Expected& x : {
             Expected { RunEvent::Kind::underrun, 1.1, 0.0, Evidence::confirmed },
             Expected { RunEvent::Kind::underrun, 2.0, 0.0, Evidence::confirmed },
             Expected { RunEvent::Kind::gap, 2.0, 0.494, Evidence::confirmed },
             Expected { RunEvent::Kind::missing, 2.0, 0.493, Evidence::confirmed },
             Expected { RunEvent::Kind::skip, 3.0, 0.0, Evidence::confirmed },
             Expected { RunEvent::Kind::missing, 3.0, 0.3, Evidence::uncertain },
             Expected { RunEvent::Kind::missing, 4.0, 0.02, Evidence::notSeen },
             Expected { RunEvent::Kind::gap, 5.0, 0.01, Evidence::audioOnly },
             Expected { RunEvent::Kind::missing, 1.6, 0.039, Evidence::unconfirmed },
         })
    {
        const RunEvent* e = find(events, x.kind, x.seconds);
        ASSERT_NE(e, nullptr) << int(x.kind) << " at " << x.seconds;
        EXPECT_DOUBLE_EQ(e->lengthSeconds, x.length) << x.seconds;
        if (x.kind == RunEvent::Kind::gap || x.kind == RunEvent::Kind::missing)
        {
            EXPECT_EQ(e->evidence, x.evidence) << int(x.kind) << " at " << x.seconds;
        }
    }
    EXPECT_EQ(events.size(), 9u);
    EXPECT_EQ(agreement.accounted, 3);
    EXPECT_EQ(agreement.confirmed, 1);
    EXPECT_EQ(agreement.uncertain, 1);
    EXPECT_EQ(agreement.audioOnly, 1);
    EXPECT_EQ(agreement.unconfirmed, 1);
    // The received sound's span: the account's own changes and the plain gap found besides.
    EXPECT_NEAR(agreement.spanSeconds, 0.0 - 0.3 - 0.02 + 0.01, 1e-12);
}

// A skip and the underrun that follows it are one break of the audio to the alignment, which
// sizes the two together; so are an underrun and the frames its writer dropped meanwhile, which
// the reader meets just after its restart, at the far end of the silence.
TEST(JobEvents, EntriesCloseTogetherAreComparedWithTheAlignmentAsOne)
{
    const double rate = 44100.0;
    std::vector<AccountedLoss> account { { Cause::skip, 79000, 79000, 0.0, 0.497, 1.0, -0.497 },
                                         { Cause::underrun, 80100, 102550, 0.509, 0.012, 1.5, 0.497 },
                                         { Cause::underrun, 200000, 265000, 1.47, 0.72, 3.0, 0.75 },
                                         { Cause::dropped, 266000, 266000, 0.0, 0.76, 3.7, -0.76 } };
    LossReport alignment;
    alignment.found = true;
    alignment.gaps.push_back({ 80110, 0.509, 0.0 });
    alignment.missing.push_back({ 80110, 0.509, 1.0 });
    alignment.gaps.push_back({ 200000, 1.47, 0.0 });
    alignment.missing.push_back({ 200000, 1.48, 3.0 });
    Agreement agreement;
    const RunEvents events = runEvents(account, alignment, FrameTimes::from(0, 0.0, rate), rate, &agreement);
    for (const RunEvent& e : events)
        if (e.kind == RunEvent::Kind::gap || e.kind == RunEvent::Kind::missing)
        {
            EXPECT_EQ(e.evidence, Evidence::confirmed) << e.seconds;
        }
    EXPECT_EQ(agreement.confirmed, 4);
    EXPECT_EQ(agreement.audioOnly + agreement.unconfirmed, 0);
}

// Music that repeats: the alignment placed the audio after a real break a period short, and found
// its way back a second later with a jump of its own. That jump is the loss's remainder: the loss
// keeps the account's size, uncertainly placed, and nothing more is counted.
TEST(JobEvents, TheAlignmentsWayBackAfterABreakItMisplacedIsThatBreaksRemainder)
{
    const double rate = 48000.0;
    const std::vector<AccountedLoss> account { { Cause::underrun, 100000, 123600, 0.492, 0.491, 2.0, 0.001 } };
    LossReport alignment;
    alignment.found = true;
    alignment.gaps.push_back({ 100000, 0.492, 0.0 });
    alignment.missing.push_back({ 100000, 0.455, 2.0 });
    alignment.missing.push_back({ 169000, 0.036, 3.4 });
    Agreement agreement;
    const RunEvents events = runEvents(account, alignment, FrameTimes::from(0, 0.0, rate), rate, &agreement);
    double counted = 0;
    for (const RunEvent& e : events)
        if (e.counts() && e.kind == RunEvent::Kind::missing)
        {
            counted += e.lengthSeconds;
            EXPECT_EQ(e.evidence, Evidence::uncertain);
        }
    EXPECT_DOUBLE_EQ(counted, 0.491);
    EXPECT_EQ(agreement.audioOnly, 0);
    EXPECT_EQ(agreement.uncertain, 1);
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
