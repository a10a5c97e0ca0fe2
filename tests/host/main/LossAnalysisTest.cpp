// What the result calls lost and inserted, measured on audio that went through a simulated FIFO
// with dropouts planted where the real one makes them: the length of each must come out within a
// few ms, for the periodic test signal and for speech-like material, and a dropout in silence
// must lose nothing.
#include "LossAnalysis.h"

#include "FifoPath.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

constexpr double kLead = 0.5;
constexpr double kTolerance = 0.003; // s

struct Material
{
    const char* name;
    SignalSource signal;
    double receivedRate;
    double pauseAt; // a pause of at least 0.15 s in the signal, from here
};

// The middle of the first pause of exact silence at least 0.15 s long; -1 when none.
double pauseIn(const SignalSource& s)
{
    int64_t run = 0;
    for (int64_t f = 0; f < s.frames(); ++f)
    {
        run = s.at(0, f) == 0.0f ? run + 1 : 0;
        if (run == int64_t(0.15 * s.rate()))
            return double(f - run / 2) / s.rate();
    }
    return -1;
}

const std::vector<Material>& materials()
{
    static const std::vector<Material> m = []
    {
        std::vector<Material> list;
        list.push_back({ "sines", SignalSource::testSignal(2, 48000.0, 2.0), 44100.0, -1 });
        list.push_back({ "oneSine", SignalSource::testSignal(1, 44100.0, 2.0), 48000.0, -1 });
        SignalSource speech = SignalSource::fromWav(speechLike(3.0), 1, 22050.0, 3.0);
        const double pause = pauseIn(speech);
        list.push_back({ "speech", speech, 48000.0, pause });
        return list;
    }();
    return m;
}

struct Case
{
    const char* name;
    // Dropouts, given the signal's length and where a pause in it begins (speech only).
    std::function<std::vector<Dropout>(double length, double pause)> dropouts;
    double gapSeconds;
    double missingSeconds;
    bool speechOnly = false;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class Losses : public ::testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(Losses, AreFoundWithTheirLengths)
{
    const Case& c = GetParam();
    for (const Material& m : materials())
    {
        if (c.speechOnly && m.pauseAt < 0)
            continue;
        SCOPED_TRACE(m.name);
        const double length = double(m.signal.frames()) / m.signal.rate();
        const double ratio = m.receivedRate / m.signal.rate() * (1.0 + 200e-6);
        const WavData received =
            throughFifo(m.signal, m.receivedRate, ratio, kLead, c.dropouts(length, m.pauseAt), 300.0);
        const LossReport r = findLosses(m.signal, received, ratio);
        ASSERT_TRUE(r.found);
        EXPECT_NEAR(r.gapSeconds(), c.gapSeconds, kTolerance);
        EXPECT_NEAR(r.missingSeconds(), c.missingSeconds, kTolerance);
        for (const LossPiece& p : r.gaps)
            EXPECT_GE(double(p.receivedFrame) / m.receivedRate, kLead);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dropouts, Losses,
    ::testing::Values(
        Case { "none", [](double, double) { return std::vector<Dropout>{}; }, 0.0, 0.0 },
        // The host stalls: the FIFO runs dry, then restarts a target behind its writer.
        Case { "ranDryAndRestartedBehind",
              [](double length, double) {
                  return std::vector<Dropout>{ { kLead + length / 2, 0.5, 0.5 } };
              },
              0.5, 0.5 },
        // The reader stalls: the FIFO overfills and jumps ahead; a little later, drained by the
        // reader's catching up, it runs dry.
        Case { "skippedThenRanDry",
              [](double length, double) {
                  return std::vector<Dropout>{ { kLead + length / 2, 0.0, 0.5 },
                                               { kLead + length / 2 + 0.025, 0.475, 0.0 } };
              },
              0.475, 0.5 },
        Case { "silenceInsertedOnly",
              [](double length, double) {
                  return std::vector<Dropout>{ { kLead + length / 3, 0.05, 0.0 } };
              },
              0.05, 0.0 },
        // While the FIFO settles, soon after the signal begins.
        Case { "whileSettling",
              [](double, double) {
                  return std::vector<Dropout>{ { kLead + 0.03, 0.0075, 0.0075 } };
              },
              0.0075, 0.0075 },
        Case { "twoApart",
              [](double length, double) {
                  return std::vector<Dropout>{ { kLead + 0.3, 0.02, 0.02 }, { kLead + length - 0.6, 0.1, 0.1 } };
              },
              0.12, 0.12 },
        // In the silence before and after the signal, and in a pause of it: nothing is lost.
        Case { "inTheLeadingSilence",
              [](double, double) {
                  return std::vector<Dropout>{ { 0.2, 0.1, 0.1 } };
              },
              0.0, 0.0 },
        Case { "inTheTrailingSilence",
              [](double length, double) {
                  return std::vector<Dropout>{ { kLead + length + 0.1, 0.1, 0.1 } };
              },
              0.0, 0.0 },
        Case { "inAPause",
              [](double, double pause) {
                  return std::vector<Dropout>{ { kLead + pause, 0.04, 0.04 } };
              },
              0.0, 0.0, true }),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Losses, TheSignalNotThereIsNotFound)
{
    const SignalSource sines = SignalSource::testSignal(1, 48000.0, 1.0);
    const SignalSource speech = SignalSource::fromWav(speechLike(1.0), 1, 48000.0, 1.0);
    const WavData received = throughFifo(speech, 48000.0, 1.0, kLead, {});
    EXPECT_FALSE(findLosses(sines, received, 1.0).found);
    WavData silent = received;
    std::fill(silent.samples.begin(), silent.samples.end(), 0.0f);
    EXPECT_FALSE(findLosses(speech, silent, 1.0).found);
}
