// The verdict of a direction: audio missing from the received signal or silence inserted into it
// must FAIL wherever it falls, settling included, and an underrun that loses nothing (in silence)
// must not. The cases run through the alignment of received against sent, on audio that went
// through a simulated FIFO with the dropout planted.
#include "JobReport.h"

#include "FifoPath.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

constexpr double kLead = 0.5;

struct Case
{
    const char* name;
    std::vector<Dropout> dropouts; // each also an underrun of the FIFO
    bool testSignal;
    bool passes;
    std::function<void(JobOutcome&)> change = {};
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// The FIFO's own account of the planted dropouts, as its meter gives it: throughFifo stands still
// while it inserts silence, then passes over what it skips. Writer frame 0 is the first frame of
// the lead.
std::vector<AccountedLoss> accountOf(const std::vector<Dropout>& dropouts, const SignalSource& sent,
                                     double receivedRate, double receivedPerSent)
{
    const auto lead = int64_t(kLead * sent.rate());
    std::vector<FifoMeter::Event> events;
    double position = 0; // writer frame
    int64_t last = 0;
    for (const Dropout& d : dropouts)
    {
        const auto at = int64_t(d.atSeconds * receivedRate);
        position += double(at - last) / receivedPerSent;
        FifoMeter::Event e;
        e.skip = d.silenceSeconds == 0.0;
        e.receivedFrame = at;
        e.silenceFrames = int64_t(d.silenceSeconds * receivedRate);
        e.fromWriterFrame = position;
        e.writerFrames = d.skippedSeconds * sent.rate();
        events.push_back(e);
        position += e.writerFrames;
        last = at + e.silenceFrames;
    }
    return accountLosses(events, {}, sentMapOfSignal({ { 0, -lead } }, lead + sent.frames() * 2), sent, receivedRate);
}

// Two seconds sent at 48000 Hz and received at 44100 Hz, after half a second of silence.
JobOutcome run(const Case& c)
{
    static const SignalSource sines = SignalSource::testSignal(2, 48000.0, 2.0);
    static const SignalSource speech = SignalSource::fromWav(speechLike(2.0), 2, 48000.0, 2.0);
    const SignalSource& sent = c.testSignal ? sines : speech;
    const double ratio = 44100.0 / 48000.0;
    const WavData received = throughFifo(sent, 44100.0, ratio, kLead, c.dropouts);
    JobOutcome o;
    o.sent = { sent.firstSounding(), sent.lastSounding() };
    o.sentRate = 48000.0;
    o.received = soundingSpan(received);
    o.receivedRate = 44100.0;
    if (c.testSignal)
        o.continuity = checkContinuity(received, 48000.0, o.received, kSettleSeconds);
    o.latencyToleranceMs = latencyToleranceMs(512, 44100.0); // 26.1 ms
    const LossReport losses = findLosses(sent, received, ratio);
    o.signalFound = losses.found;
    o.events = runEvents(accountOf(c.dropouts, sent, 44100.0, ratio), losses, FrameTimes::from(0, 0.0, 44100.0), 44100.0,
                         &o.agreement);
    if (c.change)
        c.change(o);
    return o;
}

class Verdict : public ::testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(Verdict, FailsEveryLossAndOnlyThat)
{
    EXPECT_EQ(printOutcome(run(GetParam())), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Verdict,
    ::testing::Values(
        Case { "clean", {}, true, true }, Case { "cleanRealMaterial", {}, false, true },
        // Underruns in silence: before the signal, after it, in a test signal's lead while the FIFO settles.
        Case { "underrunBeforeTheSignal", { { 0.3, 0.05, 0.05 } }, true, true },
        Case { "underrunInTheTrailingSilence", { { kLead + 2.2, 0.1, 0.1 } }, true, true },
        Case { "underrunInTheTrailingSilenceOfRealMaterial", { { kLead + 2.2, 0.1, 0.1 } }, false, true },
        // Underruns in the signal, within its first second (the FIFO's settling) or later.
        Case { "underrunWhileSettling", { { kLead + 0.03, 0.0075, 0.0075 } }, true, false },
        Case { "underrunWhileSettlingInRealMaterial", { { kLead + 0.05, 0.0335, 0.0335 } }, false, false },
        Case { "hostStall", { { kLead + 1.0, 0.494, 0.494 } }, true, false },
        Case { "hostStallInRealMaterial", { { kLead + 1.0, 0.494, 0.494 } }, false, false },
        Case { "skipAhead", { { kLead + 1.2, 0.0, 0.1 } }, true, false },
        Case { "silenceInserted", { { kLead + 1.2, 0.05, 0.0 } }, true, false },
        // What the alignment cannot explain.
        Case { "nothingArrived", {}, true, false, [](JobOutcome& o) { o.received = {}; } },
        Case { "signalNotFound", {}, false, false, [](JobOutcome& o) { o.signalFound = false; } },
        Case { "latencyMovedWithinTheAllowance", {}, true, true, [](JobOutcome& o) { o.received.last -= 882; } },
        Case { "shorterThanTheLossesExplain", {}, true, false, [](JobOutcome& o) { o.received.last -= 1323; } },
        Case { "breakAfterSettling", {}, true, false, [](JobOutcome& o) { o.continuity->breaks = 1; } },
        // Late wake-ups alone are reported, not failed: only what they did to the audio counts.
        Case { "lateThreadsButNoLoss",
              { { 0.3, 0.05, 0.05 } },
              true,
              true,
              [](JobOutcome& o)
              {
                  o.realTime = true;
                  o.hostLateMs = 80.0;
                  o.fifoSlackMs = 2.9;
              } }),
    [](const auto& p) { return std::string(p.param.name); });

TEST(VerdictCause, NamesTheLateWakeUpAroundTheUnderrunThatLostAudio)
{
    Case stall { "stall", { { kLead + 1.0, 0.05, 0.05 } }, true, false };
    JobOutcome o = run(stall);
    o.realTime = true;
    o.hostLateMs = 90.0; // over the whole run, elsewhere
    o.fifoSlackMs = 2.9;
    for (const RunEvent& e : o.events)
        if (e.kind == RunEvent::Kind::underrun)
            o.causes.push_back({ e, 52.5, 0.4 });
    testing::internal::CaptureStdout();
    EXPECT_FALSE(printOutcome(o));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("underrun at 1.500 s: the host's render thread 52.5 ms "
                       "late, the device's I/O thread 0.4 ms late"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("cause: the machine did not keep time: around the "
                       "underrun at 1.500 s the host's render thread "
                       "was woken 52.5 ms late"),
              std::string::npos)
        << out;
}
