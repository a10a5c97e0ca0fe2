// What the result calls lost and inserted, measured on audio that went through a simulated FIFO
// with dropouts planted where the real one makes them: the length of each must come out within a
// few ms, for the periodic test signal and for speech-like material, and a dropout in silence
// must lose nothing.
#include "LossAnalysis.h"

#include "FifoPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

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

namespace
{

// Material chosen to fool the alignment: content near the top of the band, which the FIFO's
// interpolator attenuates and alters (a sweep to 20 kHz, a dithered 15 kHz tone), the test
// signal at the lowest and highest rates, and noise that repeats; the FIFO's trim swinging to its
// bound, so that the positions within a window stray from the nominal ratio.
constexpr double kTrimPpm = 2000.0;

struct Fooling
{
    const char* name;
    std::function<SignalSource()> signal;
    double receivedRate;
    double ppm;
    bool placesItself; // no match as good a period away: a loss in it is sized by the signal alone
};

const Fooling kFooling[] = {
    { "sweepUp", [] { return SignalSource::fromWav(logSweep(44100.0, 3.0, 20.0, 20000.0), 1, 44100.0, 3.0); }, 48000.0,
      100.0, true },
    { "sweepDown", [] { return SignalSource::fromWav(logSweep(48000.0, 3.0, 20.0, 20000.0), 1, 48000.0, 3.0); },
      44100.0, -100.0, true },
    { "ditheredTone", [] { return SignalSource::fromWav(ditheredTone(48000.0, 2.0, 15000.0), 1, 48000.0, 2.0); },
      44100.0, 100.0, false },
    { "testSignalFrom8k", [] { return SignalSource::testSignal(2, 8000.0, 3.0); }, 48000.0, 100.0, false },
    { "testSignalTo8k", [] { return SignalSource::testSignal(2, 48000.0, 3.0); }, 8000.0, -100.0, false },
    { "testSignalTo384k", [] { return SignalSource::testSignal(2, 44100.0, 3.0); }, 384000.0, 100.0, false },
    { "loopedNoise", [] { return SignalSource::fromWav(loopedNoise(48000.0, 6.0, 1.5), 1, 48000.0, 6.0); }, 44100.0,
      -100.0, false },
};

// How the FIFO loses audio: it runs dry and restarts at the latency it had (as much skipped as
// inserted), or closer to its writer than it was, or, overfull, jumps ahead.
struct Plant
{
    const char* name;
    double silenceSeconds;
    double skippedSeconds;
};

const Plant kPlants[] = {
    { "ranDry", 0.3, 0.3 },
    { "ranDryAndCameBackCloser", 0.1, 0.4 },
    { "jumpedAhead", 0.0, 0.3 },
};

void PrintTo(const Fooling& f, std::ostream* os)
{
    *os << f.name;
}

void PrintTo(const Plant& p, std::ostream* os)
{
    *os << p.name;
}

LossReport through(const Fooling& f, const SignalSource& signal, const std::vector<Dropout>& dropouts)
{
    const double ratio = f.receivedRate / signal.rate() * (1.0 + f.ppm * 1e-6);
    return findLosses(signal, throughFifo(signal, f.receivedRate, ratio, kLead, dropouts, kTrimPpm), ratio);
}

class FoolingMaterial : public ::testing::TestWithParam<Fooling>
{
};

class FoolingMaterialLoses : public ::testing::TestWithParam<std::tuple<Fooling, Plant>>
{
};

} // namespace

TEST_P(FoolingMaterial, LosesNothingWhenNothingIsLost)
{
    const LossReport r = through(GetParam(), GetParam().signal(), {});
    ASSERT_TRUE(r.found);
    EXPECT_TRUE(r.gaps.empty()) << r.gapSeconds() << " s";
    EXPECT_LT(r.missingSeconds(), kTolerance);
    for (const LossPiece& p : r.missing)
        EXPECT_TRUE(p.ambiguous) << p.seconds << " s at " << p.sentSeconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Losses, FoolingMaterial, ::testing::ValuesIn(kFooling),
                         [](const auto& p) { return std::string(p.param.name); });

// The inserted silence is found to the frame; what was skipped is found, where it was and with its
// size, or flagged as not told by the material (a tone skipped by whole periods shows no seam).
TEST_P(FoolingMaterialLoses, TheSilenceExactlyAndWhatItSkippedOrSaysItCannotSizeIt)
{
    const auto& [material, plant] = GetParam();
    const SignalSource signal = material.signal();
    const double at = kLead + 0.45 * double(signal.frames()) / signal.rate();
    const double rate = material.receivedRate;
    const LossReport r = through(material, signal, { { at, plant.silenceSeconds, plant.skippedSeconds } });
    ASSERT_TRUE(r.found);
    if (plant.silenceSeconds > 0)
    {
        ASSERT_EQ(r.gaps.size(), 1u);
        EXPECT_NEAR(double(r.gaps[0].receivedFrame), std::floor(at * rate), 1.0);
        EXPECT_NEAR(r.gaps[0].seconds * rate, std::floor(plant.silenceSeconds * rate), 1.0);
    }
    else
        EXPECT_TRUE(r.gaps.empty()) << r.gapSeconds() << " s";
    ASSERT_FALSE(r.missing.empty());
    for (const LossPiece& p : r.missing)
    {
        SCOPED_TRACE(::testing::Message() << p.seconds << " s at " << p.sentSeconds << " s");
        if (material.placesItself)
        {
            EXPECT_FALSE(p.ambiguous);
        }
        if (! p.ambiguous)
        {
            EXPECT_NEAR(p.seconds, plant.skippedSeconds, kTolerance);
            EXPECT_NEAR(double(p.receivedFrame) / rate, at, 0.05);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Losses, FoolingMaterialLoses,
                         ::testing::Combine(::testing::ValuesIn(kFooling), ::testing::ValuesIn(kPlants)),
                         [](const auto& p)
                         { return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name; });
