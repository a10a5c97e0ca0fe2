// The verdict of a direction: every way audio can be lost or broken must FAIL, whatever the
// input, and the FIFO's settling alone must not.
#include "JobReport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

// Ten seconds sent at 48000 Hz and received whole at 44100 Hz, a clean run of the test signal.
JobOutcome cleanRun()
{
    JobOutcome o;
    o.sent = { 24000, 24000 + 480000 - 1 };
    o.sentRate = 48000.0;
    o.received = { 22050, 22050 + 441000 - 1 };
    o.receivedRate = 44100.0;
    o.continuity = Continuity {};
    o.latencyToleranceMs = latencyToleranceMs(512, 44100.0); // 26.1 ms
    return o;
}

struct Case
{
    const char* name;
    std::function<void(JobOutcome&)> change;
    bool passes;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class Verdict : public ::testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(Verdict, FailsEveryLossAndOnlyThat)
{
    JobOutcome o = cleanRun();
    GetParam().change(o);
    EXPECT_EQ(printOutcome(o), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Verdict,
    ::testing::Values(
        Case { "clean", [](JobOutcome&) {}, true },
        Case { "realMaterialHasNoContinuityCheck", [](JobOutcome& o) { o.continuity.reset(); }, true },
        // 20 ms shorter or longer: within the FIFO's latency allowance.
        Case { "latencyMovedWithinTheAllowance", [](JobOutcome& o) { o.received.last -= 882; }, true },
        // 0.16 s of 1.0 s: less than was sent.
        Case { "mostOfItLost", [](JobOutcome& o) { o.received.last = o.received.first + 7056; }, false },
        Case { "lostBeyondTheAllowance", [](JobOutcome& o) { o.received.last -= 1323; }, false },
        Case { "gapInserted", [](JobOutcome& o) { o.received.last += 1323; }, false },
        Case { "nothingArrived", [](JobOutcome& o) { o.received = {}; }, false },
        Case { "breakAfterSettling", [](JobOutcome& o) { o.continuity->breaks = 1; }, false },
        Case { "breakWhileSettling", [](JobOutcome& o) { o.continuity->breaksWhileSettling = 2; }, true },
        Case { "underrunOfRealMaterial",
               [](JobOutcome& o) {
                   o.continuity.reset();
                   o.underruns = 11;
               },
               false },
        Case { "skipAfterSettling",
               [](JobOutcome& o) {
                   o.skips = 2;
                   o.skipsWhileSettling = 1;
               },
               false },
        Case { "underrunsOnlyWhileSettling",
               [](JobOutcome& o) {
                   o.underruns = 2;
                   o.underrunsWhileSettling = 2;
               },
               true },
        // Late wake-ups alone are reported, not failed: only what they did to the audio counts.
        Case { "lateThreadsButNoLoss",
               [](JobOutcome& o) {
                   o.realTime = true;
                   o.hostLateMs = 80.0;
                   o.fifoSlackMs = 2.9;
               },
               true }),
    [](const auto& p) { return std::string(p.param.name); });
