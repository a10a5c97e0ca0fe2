// The pipeline's account of its losses, from what its parts logged: the FIFO's writer runs, the
// reader's cycles and the device clock's jumps. Each loss must come out at its exact size and
// place, and what was lost in silence must lose nothing.
#include "LossAccount.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

constexpr double kRate = 48000.0;
constexpr int64_t kLead = 24000;    // writer frame 0 is the signal's frame -kLead
constexpr int64_t kLatency = 1000;  // the reader interpolates this far behind the received frame
constexpr int64_t kCycle = 512;

// A reader that flowed all along at the nominal step, each cycle's pull landing right where it
// was meant to.
std::vector<FifoCycle> steadyReader(int64_t cycles)
{
    std::vector<FifoCycle> trace;
    for (int64_t i = 0; i < cycles; ++i)
    {
        FifoCycle c;
        c.clockFrames = (i + 1) * kCycle;
        c.outputFrame = i * kCycle;
        c.position = double(c.clockFrames - kLatency) + FifoMeter::kTaps;
        c.flowing = true;
        trace.push_back(c);
    }
    return trace;
}

const SignalSource& sines()
{
    static const SignalSource s = SignalSource::testSignal(1, kRate, 2.0);
    return s;
}

} // namespace

// The Return bridge reads the device's input: after the device's clock jumped it read sample
// times nobody had written (silence stood in), and never read what the player had written just
// before the jump.
TEST(LossAccount, ADeviceJumpUnderTheBridgeStandsInSilenceAndLosesWhatWasWrittenAhead)
{
    const std::vector<FrameClock::Run> played { { 0, 1024 }, { 51200, 60000 } };
    const std::vector<WriterLog::Anchor> writes { { 0, 0 }, { 51712, 58976 } };
    const SentMap sent = sentMapThroughDevice(writes, 120000, played, 130000, kLead);
    ASSERT_EQ(sent.runs.size(), 4u);
    EXPECT_TRUE(sent.runs[0].standIn); // before the player's first frame
    EXPECT_EQ(sent.runs[1].signalFrame, -kLead);
    EXPECT_TRUE(sent.runs[2].standIn);
    EXPECT_EQ(sent.runs[2].frames, 1024);
    EXPECT_EQ(sent.runs[3].signalFrame, 51200 - kLead);

    const auto trace = steadyReader(300);
    const std::vector<AccountedLoss> losses = accountLosses({}, trace, sent, sines(), kRate);
    ASSERT_EQ(losses.size(), 1u);
    EXPECT_EQ(losses[0].cause, AccountedLoss::Cause::standIn);
    EXPECT_EQ(losses[0].receivedFrame, 51712 + kLatency);
    EXPECT_DOUBLE_EQ(losses[0].gapSeconds, 1024 / kRate);
    // Player frames 50688 to 51199 were written at sample times the bridge never read.
    EXPECT_DOUBLE_EQ(losses[0].missingSeconds, 512 / kRate);
    EXPECT_DOUBLE_EQ(losses[0].signalSeconds, double(50688 - kLead) / kRate);
    EXPECT_DOUBLE_EQ(losses[0].spanSeconds, (1024 - 512) / kRate);
}

// Send: the recording client read two cycles nobody wrote, and the bridge's two pulls for the
// output it had written ahead never reached it.
TEST(LossAccount, ADeviceJumpUnderTheRecorderLosesTheTwoCyclesWrittenAhead)
{
    const SentMap sent = sentMapOfSignal({ { 0, -kLead } }, 200000);
    const auto trace = steadyReader(300);
    const std::vector<DeviceJump> jumps = deviceJumps({ { 0, 0 }, { 40000, 52000 } }, kCycle);
    ASSERT_EQ(jumps.size(), 1u);
    const std::vector<AccountedLoss> losses = accountLosses({}, trace, sent, sines(), kRate, jumps);
    ASSERT_EQ(losses.size(), 1u);
    EXPECT_EQ(losses[0].receivedFrame, 40000);
    EXPECT_EQ(losses[0].resumedFrame, 40000 + 2 * kCycle);
    EXPECT_DOUBLE_EQ(losses[0].gapSeconds, 2 * kCycle / kRate);
    EXPECT_DOUBLE_EQ(losses[0].missingSeconds, 2 * kCycle / kRate);
}

// Frames the writer could not put in (a full ring): the reader meets the jump in the signal where
// it reaches the writer frame after them; a drop within a reader's skip is the skip's.
TEST(LossAccount, FramesTheWriterDroppedAreMissingWhereTheReaderMeetsThem)
{
    const SentMap sent = sentMapOfSignal({ { 0, -kLead }, { 50000, 50000 - kLead + 3000 } }, 200000);
    const auto trace = steadyReader(300);
    std::vector<AccountedLoss> losses = accountLosses({}, trace, sent, sines(), kRate);
    ASSERT_EQ(losses.size(), 1u);
    EXPECT_EQ(losses[0].cause, AccountedLoss::Cause::dropped);
    EXPECT_EQ(losses[0].receivedFrame, 50000 + kLatency);
    EXPECT_DOUBLE_EQ(losses[0].missingSeconds, 3000 / kRate);
    EXPECT_DOUBLE_EQ(losses[0].gapSeconds, 0.0);

    FifoMeter::Event skip;
    skip.skip = true;
    skip.receivedFrame = 49000 + kLatency;
    skip.fromWriterFrame = 49000;
    skip.writerFrames = 4000;
    losses = accountLosses({ skip }, trace, sent, sines(), kRate);
    ASSERT_EQ(losses.size(), 1u);
    EXPECT_EQ(losses[0].cause, AccountedLoss::Cause::skip);
    EXPECT_DOUBLE_EQ(losses[0].missingSeconds, (4000 + 3000) / kRate);
}

// An underrun loses only what sounded: in the lead's silence nothing, across the signal's start
// only the signal's part, in a pause of real material no gap.
TEST(LossAccount, WhatWasLostInSilenceLosesNothing)
{
    const SentMap sent = sentMapOfSignal({ { 0, -kLead } }, 200000);
    const auto underrun = [](double from, double passed, int64_t silence)
    {
        FifoMeter::Event e;
        e.receivedFrame = int64_t(from) + kLatency;
        e.fromWriterFrame = from;
        e.writerFrames = passed;
        e.silenceFrames = silence;
        return e;
    };
    struct Case
    {
        const char* name;
        FifoMeter::Event event;
        double gap, missing;
    };
    // speechLike-style material: the sines with a pause of exact silence.
    WavData paused;
    paused.sampleRate = kRate;
    paused.channels = 1;
    for (int64_t f = 0; f < 96000; ++f)
        paused.samples.push_back(f >= 40000 && f < 50000 ? 0.0f : sines().at(0, f));
    const SignalSource withPause = SignalSource::fromWav(paused, 1, kRate, 2.0);
    for (const Case& c : {
             Case { "inTheLead", underrun(1000, 2000, 800), 0.0, 0.0 },
             Case { "acrossTheStart", underrun(kLead - 1000, 3000, 800), 0.0, 2000 / kRate },
             Case { "inTheSignal", underrun(kLead + 20000, 3000, 800), 800 / kRate, 3000 / kRate },
             Case { "afterTheEnd", underrun(kLead + 97000, 3000, 800), 0.0, 0.0 },
         })
    {
        const std::vector<AccountedLoss> l = accountLosses({ c.event }, {}, sent, sines(), kRate);
        ASSERT_EQ(l.size(), 1u) << c.name;
        EXPECT_NEAR(l[0].gapSeconds, c.gap, 1e-12) << c.name;
        EXPECT_NEAR(l[0].missingSeconds, c.missing, 1e-12) << c.name;
    }
    const std::vector<AccountedLoss> inPause =
        accountLosses({ underrun(kLead + 44000, 1000, 800) }, {}, sent, withPause, kRate);
    ASSERT_EQ(inPause.size(), 1u);
    EXPECT_EQ(inPause[0].gapSeconds, 0.0);
    EXPECT_EQ(inPause[0].missingSeconds, 0.0);
    // It still moved the received sound's end: the span balance counts pauses too.
    EXPECT_DOUBLE_EQ(inPause[0].spanSeconds, (800 - 1000) / kRate);
}
