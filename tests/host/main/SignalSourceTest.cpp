// What the jobs play. The test signal must sound from its first frame, be made alike however it
// is asked for, and never match itself shifted, as a plain sine does by each of its periods; a
// file at another rate than its player's is resampled before it is played, and what comes out is
// what the job sends and compares against: it must be the file itself at the new rate, its level
// kept in the passband, nothing above the new rate's Nyquist folded back into it, and no delay,
// from the first frame to the last. A file libsoxr refuses is refused, not half played.
#include "SignalSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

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

// The signal's frames, interleaved, from `firstSecond` on.
std::vector<float> framesOf(const SignalSource& s, double firstSecond, double seconds)
{
    const auto first = int64_t(firstSecond * s.rate());
    const auto count = int64_t(seconds * s.rate());
    std::vector<float> x(size_t(count * s.channels()));
    for (int64_t f = 0; f < count; ++f)
        for (int c = 0; c < s.channels(); ++c)
            x[size_t(f * s.channels() + c)] = s.at(c, first + f);
    return x;
}

// The highest normalised correlation, over all channels at once, of the `length` frames from
// frame 0 of x against those `shift` frames later, for shifts from `fewest` to `most` frames.
double bestMatchOfAShift(const std::vector<float>& x, int channels, int64_t length, int64_t fewest, int64_t most)
{
    const auto frameEnergy = [&](int64_t f) {
        double e = 0;
        for (int c = 0; c < channels; ++c)
            e += double(x[size_t(f * channels + c)]) * x[size_t(f * channels + c)];
        return e;
    };
    double own = 0, shifted = 0;
    for (int64_t f = 0; f < length; ++f)
    {
        own += frameEnergy(f);
        shifted += frameEnergy(fewest + f);
    }
    const auto values = size_t(length * channels);
    double best = -1;
    for (int64_t shift = fewest; shift <= most; ++shift)
    {
        const float* a = x.data();
        const float* b = x.data() + shift * channels;
        double dot = 0;
        for (size_t i = 0; i < values; ++i)
            dot += double(a[i]) * double(b[i]);
        best = std::max(best, dot / std::sqrt(own * shifted));
        if (shift < most)
            shifted += frameEnergy(shift + length) - frameEnergy(shift);
    }
    return best;
}

} // namespace

TEST(TestSignal, SoundsAtItsPeakFromTheFirstFrameAndRendersAsItIsSampled)
{
    const SignalSource s = SignalSource::testSignal(3, 44100.0, 1.0);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(s.at(c, 0), float(SignalSource::kAmplitude)) << c;
    EXPECT_EQ(s.firstSounding(), 0);
    EXPECT_EQ(s.lastSounding(), 44099);

    // A block across the end, into more outputs than channels, in pieces the renderer does not
    // split at.
    std::vector<float> block[4];
    float* out[4];
    for (int c = 0; c < 4; ++c)
    {
        block[c].assign(200, -1.0f);
        out[c] = block[c].data();
    }
    s.render(out, 4, 43950, 200);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(block[c][size_t(i)], c < 3 ? s.at(c, 43950 + i) : 0.0f) << c << " " << i;
}

// The frequency it says it plays at any time is the one it plays (the continuity check sets its
// limits by it): measured between two rising zero crossings, on the lowest and highest channel,
// at the start, at the top and the bottom of the wander, and at the end of the longest run.
TEST(TestSignal, PlaysTheFrequencyItReports)
{
    const double rate = 384000.0;
    const SignalSource s = SignalSource::testSignal(16, rate, 120.0);
    for (int channel : { 0, 15 })
        for (double second : { 0.01, 27.767, 28.955, 64.3, 119.9 })
        {
            auto f = int64_t(second * rate);
            const auto rising = [&] {
                while (! (s.at(channel, f - 1) < 0.0f && s.at(channel, f) >= 0.0f))
                    ++f;
                const double y0 = s.at(channel, f - 1), y1 = s.at(channel, f);
                return double(f - 1) + y0 / (y0 - y1);
            };
            const double a = rising();
            ++f;
            const double b = rising();
            const double measured = rate / (b - a);
            EXPECT_NEAR(measured, SignalSource::frequencyAt(channel, 0.5 * (a + b) / rate), 1e-4 * measured)
                << channel << " at " << second << " s";
            EXPECT_LT(measured, SignalSource::highestFrequency(channel));
        }
}

// A plain sine matches itself shifted by each of its periods (2.3 ms at 440 Hz), two a semitone
// apart by 38.6 ms, which lets the alignment slip by one. The test signal matches no shift of
// itself from 1 ms to 2 s over half a second, on one channel or two: its frequency moves too much
// within that for a shift by a period to follow it. The hardest shift is by about one period of
// one sine, which a finer grid of frames lands closer to: at 48000 Hz up to 50 ms, at 8000 Hz all
// the way. The stretches start at the start, at the end, and where a search over the whole run
// found each case matching best.
TEST(TestSignal, MatchesNoShiftOfItselfWithinARun)
{
    const double stretch = 0.5;
    for (const double rate : { 8000.0, 48000.0 })
    {
        const double most = rate == 8000.0 ? 2.0 : 0.05;
        for (const int channels : { 1, 2 })
        {
            const double bound = channels == 1 ? 0.97 : 0.95;
            const SignalSource s = SignalSource::testSignal(channels, rate, 120.0);
            for (const double first : { 0.0, 7.6, 46.25, 78.1, 80.2, 120.0 - stretch - most })
            {
                const std::vector<float> x = framesOf(s, first, stretch + most);
                const double best = bestMatchOfAShift(x, channels, int64_t(stretch * rate), int64_t(1e-3 * rate),
                                                      int64_t(most * rate));
                EXPECT_LT(best, bound) << channels << " channels at " << rate << " Hz from " << first << " s";
            }
        }
    }
}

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

// No file that the options take makes libsoxr fail (it refuses only rates that are not positive),
// so its refusal is reached with one: in words of its own when asked, and as an exception rather
// than part of a file when resampling anyway.
TEST(Resampling, WhatLibsoxrRefusesIsRefusedInItsOwnWords)
{
    EXPECT_EQ(SignalSource::resamplingError(2, 44100.0, 48000.0), "");
    EXPECT_EQ(SignalSource::resamplingError(16, 1.0, 384000.0), "");
    EXPECT_EQ(SignalSource::resamplingError(1, 2147483647.0, 8000.0), "");

    const std::string refusal = SignalSource::resamplingError(1, -44100.0, 48000.0);
    ASSERT_NE(refusal, "");
    WavData bad = tones(44100.0, 0.1, { 1000.0 });
    bad.sampleRate = -44100.0;
    try
    {
        SignalSource::fromWav(bad, 1, 48000.0, 0.1);
        ADD_FAILURE() << "resampled what libsoxr refuses";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_NE(std::string(e.what()).find(refusal), std::string::npos) << e.what();
    }
}
