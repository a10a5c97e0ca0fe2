// A file at another rate than its player's is resampled before it is played, and what comes out
// is what the job sends and compares against: it must be the file itself at the new rate, its
// level kept in the passband, nothing above the new rate's Nyquist folded back into it, and no
// delay, from the first frame to the last.
#include "SignalSource.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr double kTwoPi = 6.283185307179586;
constexpr double kAmplitude = 0.5;

// `seconds` of a sine of `hz` on each channel (one frequency per channel), starting at phase 0.
WavData tones(double rate, double seconds, std::initializer_list<double> hz)
{
    WavData w;
    w.sampleRate = rate;
    w.channels = int(hz.size());
    const auto frames = int64_t(std::llround(seconds * rate));
    for (int64_t f = 0; f < frames; ++f)
        for (double h : hz)
            w.samples.push_back(float(kAmplitude * std::sin(kTwoPi * h * double(f) / rate)));
    return w;
}

struct Fit
{
    double levelDb; // against kAmplitude
    double delayFrames; // how late the sine is, in frames at the source's rate
};

// The sine of `hz` in frames [first, first + count) of a channel, by correlation over whole cycles.
Fit fitSine(const SignalSource& s, int channel, double hz, int64_t first, int64_t count)
{
    double inPhase = 0, quadrature = 0;
    for (int64_t f = first; f < first + count; ++f)
    {
        const double angle = kTwoPi * hz * double(f) / s.rate();
        inPhase += s.at(channel, f) * std::sin(angle);
        quadrature += s.at(channel, f) * std::cos(angle);
    }
    inPhase *= 2.0 / double(count);
    quadrature *= 2.0 / double(count);
    const double level = std::hypot(inPhase, quadrature);
    // y = A sin(w (f - d)) = A cos(w d) sin(w f) - A sin(w d) cos(w f)
    const double delay = std::atan2(-quadrature, inPhase) / (kTwoPi * hz / s.rate());
    return { 20.0 * std::log10(level / kAmplitude), delay };
}

struct RatePair
{
    const char* name;
    double fileRate;
    double playerRate;
};

void PrintTo(const RatePair& p, std::ostream* os)
{
    *os << p.name;
}

class Resampling : public ::testing::TestWithParam<RatePair>
{
};

} // namespace

TEST_P(Resampling, KeepsALevelAndAPhaseThroughTheWholeFile)
{
    const RatePair& p = GetParam();
    const SignalSource s = SignalSource::fromWav(tones(p.fileRate, 2.0, { 1000.0 }), 1, p.playerRate, 2.0);
    ASSERT_EQ(s.frames(), int64_t(2.0 * p.playerRate));

    // Whole cycles of 1 kHz: the middle second, and the last tenth of a second short of the
    // end's own ringing, where an unflushed filter tail would leave silence.
    const auto cycle = int64_t(p.playerRate / 1000.0);
    const auto middle = fitSine(s, 0, 1000.0, int64_t(0.5 * p.playerRate), 1000 * cycle);
    EXPECT_NEAR(middle.levelDb, 0.0, 0.001);
    EXPECT_NEAR(middle.delayFrames, 0.0, 0.01);
    const auto end = fitSine(s, 0, 1000.0, s.frames() - 120 * cycle, 100 * cycle);
    EXPECT_NEAR(end.levelDb, 0.0, 0.001);
    EXPECT_NEAR(end.delayFrames, 0.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rates, Resampling,
                         ::testing::Values(RatePair { "Down96000To48000", 96000.0, 48000.0 },
                                           RatePair { "Up44100To48000", 44100.0, 48000.0 },
                                           RatePair { "Up22050To96000", 22050.0, 96000.0 }),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Resampling, AToneAboveTheNewNyquistIsFilteredOutNotFoldedBack)
{
    // 96 kHz to 48 kHz: a 40 kHz tone would alias to 8 kHz. Channel 0 carries 1 kHz beside it.
    const SignalSource s = SignalSource::fromWav(tones(96000.0, 2.0, { 1000.0, 40000.0 }), 2, 48000.0, 2.0);
    float loudest = 0.0f;
    for (int64_t f = 4800; f < s.frames() - 4800; ++f)
        loudest = std::max(loudest, std::abs(s.at(1, f)));
    EXPECT_LT(20.0 * std::log10(loudest + 1e-30), -100.0);
    EXPECT_NEAR(fitSine(s, 0, 1000.0, 24000, 48000).levelDb, 0.0, 0.001);
}
