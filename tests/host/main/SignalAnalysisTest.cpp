// The checks the main job's verdict rests on: where the sound starts and ends, and whether a
// received test signal runs on without a break. A checker that misses breaks would let every
// run pass, so each kind of break is planted in an otherwise clean signal.
#include "SignalAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

constexpr double kRate = 48000.0;

// Two seconds of the test signal as the receiving side sees it after resampling from 44100 Hz:
// a quarter second of silence, then the sines, read through linear steps of 44100 / 48000.
WavData receivedSines(int channels, const std::function<void(WavData&)>& damage = {})
{
    const SignalSource source = SignalSource::testSignal(channels, 44100.0, 2.0);
    WavData w;
    w.sampleRate = kRate;
    w.channels = channels;
    const int64_t lead = 12000;
    const auto sounding = int64_t(double(source.frames()) * kRate / 44100.0);
    w.samples.assign(size_t((lead + sounding + 12000) * channels), 0.0f);
    for (int64_t f = 0; f < sounding; ++f)
        for (int c = 0; c < channels; ++c)
        {
            const double t = double(f) * 44100.0 / kRate;
            w.samples[size_t((lead + f) * channels + c)] =
                float(SignalSource::kAmplitude * std::cos(6.283185307179586 * SignalSource::frequency(c) * t / 44100.0));
        }
    if (damage)
        damage(w);
    return w;
}

void eraseFrames(WavData& w, int64_t at, int64_t count)
{
    w.samples.erase(w.samples.begin() + at * w.channels, w.samples.begin() + (at + count) * w.channels);
    w.samples.insert(w.samples.end(), size_t(count * w.channels), 0.0f);
}

} // namespace

TEST(SoundingSpan, RunsFromTheFirstFrameThatIsNotSilentToTheLast)
{
    WavData w;
    w.sampleRate = kRate;
    w.channels = 2;
    w.samples = { 0, 0, 0, 0, 0, 0.25f, 0, 0, -0.1f, 0, 0, 0 };
    const SoundingSpan span = soundingSpan(w);
    EXPECT_EQ(span.first, 2);
    EXPECT_EQ(span.last, 4);
    EXPECT_EQ(span.frames(), 3);

    w.samples.assign(12, 0.0f);
    EXPECT_FALSE(soundingSpan(w).sounded());
    EXPECT_EQ(soundingSpan(w).frames(), 0);
}

TEST(Continuity, ACleanResampledSignalOnSixteenChannelsHasNoBreak)
{
    const WavData w = receivedSines(16);
    const Continuity c = checkContinuity(w, 44100.0, soundingSpan(w), 1.0);
    EXPECT_EQ(c.breaks, 0);
    EXPECT_EQ(c.breaksWhileSettling, 0);
}

struct Damage
{
    const char* name;
    int64_t at; // received frames after the first sound
    std::function<void(WavData&, int64_t)> apply;
};

void PrintTo(const Damage& d, std::ostream* os)
{
    *os << d.name;
}

class ContinuityBreak : public ::testing::TestWithParam<Damage>
{
};

TEST_P(ContinuityBreak, IsCountedOnceAndPlacedInTime)
{
    const Damage& d = GetParam();
    const WavData w = receivedSines(2, [&](WavData& x) { d.apply(x, 12000 + d.at); });
    const Continuity c = checkContinuity(w, 44100.0, soundingSpan(w), 1.0);
    if (double(d.at) < kRate) // within the first second: settling
    {
        EXPECT_EQ(c.breaks, 0);
        EXPECT_EQ(c.breaksWhileSettling, 1);
    }
    else
    {
        EXPECT_EQ(c.breaks, 1);
        EXPECT_NEAR(c.firstBreakSeconds, double(d.at) / kRate, 0.002);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ContinuityBreak,
    ::testing::Values(Damage { "droppedFrame", 60000, [](WavData& w, int64_t at) { eraseFrames(w, at, 1); } },
                      Damage { "repeatedFrame", 70000,
                               [](WavData& w, int64_t at) {
                                   w.samples.insert(w.samples.begin() + at * 2, w.samples.begin() + (at - 1) * 2,
                                                    w.samples.begin() + at * 2);
                               } },
                      Damage { "silentGap", 80000,
                               [](WavData& w, int64_t at) {
                                   std::fill(w.samples.begin() + at * 2, w.samples.begin() + (at + 512) * 2, 0.0f);
                               } },
                      Damage { "droppedFrameWhileSettling", 20000,
                               [](WavData& w, int64_t at) { eraseFrames(w, at, 1); } }),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DurationCheck, ErrorIsReceivedLessSentInMillisecondsAndPpm)
{
    const DurationCheck d = compareDurations(441000, 44100.0, 479952, 48000.0);
    EXPECT_DOUBLE_EQ(d.sentSeconds, 10.0);
    EXPECT_DOUBLE_EQ(d.receivedSeconds, 9.999);
    EXPECT_NEAR(d.errorMs, -1.0, 1e-9);
    EXPECT_NEAR(d.errorPpm, -100.0, 1e-6);
}
