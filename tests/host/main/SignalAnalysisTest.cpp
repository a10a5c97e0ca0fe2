// The checks the main job's verdict rests on: where the sound starts and ends, and whether a
// received test signal runs on without a break. A checker that misses breaks would let every
// run pass, so each kind of break is planted in an otherwise clean signal, at the lowest and the
// highest rates a signal is received at; one that sees breaks in clean audio would fail good
// runs, so clean audio goes through the FIFO's interpolator where its error is largest: from the
// lowest host rate, on the highest channels, where the signal's frequency is at its highest.
#include "SignalAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{

// How the test signal arrives: sent at one rate, read at another through the FIFO's reader (a
// 4-point Catmull-Rom interpolator) at `trim` off the rates' ratio, from `startSeconds` into the
// signal on.
struct Path
{
    double sentRate;
    double receivedRate;
    double trim = 0.0;
    double startSeconds = 0.0;
};

// A quarter second of silence, two seconds of the signal along the path, a quarter second of
// silence.
WavData receivedSignal(int channels, const Path& p, const std::function<void(WavData&)>& damage = {})
{
    // The sent frames the reader reaches, from the one before `startSeconds` on.
    const SignalSource signal = SignalSource::testSignal(channels, p.sentRate, p.startSeconds + 3.0);
    const auto start = int64_t(std::round(p.startSeconds * p.sentRate)) - 1;
    std::vector<float> sent(size_t((int64_t(2.01 * p.sentRate) + 4) * channels));
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = signal.at(int(i % size_t(channels)), start + int64_t(i / size_t(channels)));

    WavData w;
    w.sampleRate = p.receivedRate;
    w.channels = channels;
    const auto lead = int64_t(0.25 * p.receivedRate);
    const auto sounding = int64_t(2.0 * p.receivedRate);
    w.samples.assign(size_t((lead + sounding + lead) * channels), 0.0f);
    const double step = p.sentRate / p.receivedRate * (1.0 + p.trim);
    for (int64_t n = 0; n < sounding; ++n)
    {
        const double position = double(n) * step;
        const double whole = std::floor(position);
        const double t = position - whole;
        const float* y = sent.data() + int64_t(whole) * channels; // from the frame before on
        for (int c = 0; c < channels; ++c)
        {
            const double y0 = y[c], y1 = y[channels + c], y2 = y[2 * channels + c], y3 = y[3 * channels + c];
            w.samples[size_t((lead + n) * channels + c)] = float(
                y1 + 0.5 * t * (y2 - y0 + t * (2.0 * y0 - 5.0 * y1 + 4.0 * y2 - y3 + t * (3.0 * (y1 - y2) + y3 - y0))));
        }
    }
    if (damage)
        damage(w);
    return w;
}

// Where in a run the signal's frequency is highest.
double topOfTheWander()
{
    double top = 0;
    for (double t = 0; t < 118.0; t += 1e-3)
        if (SignalSource::frequencyAt(0, t) > SignalSource::frequencyAt(0, top))
            top = t;
    return top;
}

void eraseFrames(WavData& w, int64_t at, int64_t count)
{
    w.samples.erase(w.samples.begin() + at * w.channels, w.samples.begin() + (at + count) * w.channels);
    w.samples.insert(w.samples.end(), size_t(count * w.channels), 0.0f);
}

void repeatFrame(WavData& w, int64_t at)
{
    const std::vector<float> frame(w.samples.begin() + (at - 1) * w.channels, w.samples.begin() + at * w.channels);
    w.samples.insert(w.samples.begin() + at * w.channels, frame.begin(), frame.end());
}

// At high rates a dropped or repeated frame moves the sine by its step per frame at most, which
// it takes where the sine crosses zero: the first frame from `at` on where channel 0 does.
int64_t zeroCrossing(const WavData& w, int64_t at)
{
    const auto x = [&](int64_t f) { return w.samples[size_t(f * w.channels)]; };
    while ((x(at - 1) < 0.0f) == (x(at) < 0.0f))
        ++at;
    return at;
}

// Near its peak it moves the sine by far less: the first frame from `at` on where every channel
// is within 7 % of its peak, but not at it (a dropped frame there moves it by a third of its step
// per frame, or less).
int64_t nearThePeaks(const WavData& w, int64_t at)
{
    const auto near = [&](int64_t f) {
        for (int c = 0; c < w.channels; ++c)
        {
            const double x = std::abs(w.samples[size_t(f * w.channels + c)]) / SignalSource::kAmplitude;
            if (x < 0.93 || x > 0.99)
                return false;
        }
        return true;
    };
    while (! near(at))
        ++at;
    return at;
}

} // namespace

TEST(SoundingSpan, RunsFromTheFirstFrameThatIsNotSilentToTheLast)
{
    WavData w;
    w.sampleRate = 48000.0;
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

TEST(Continuity, CleanAudioHasNoBreakAtAnyRateTrimOrChannelCount)
{
    const double top = topOfTheWander();
    ASSERT_GT(SignalSource::frequencyAt(0, top), 1.09 * SignalSource::frequency(0));
    struct Clean
    {
        const char* name;
        int channels;
        Path path;
    };
    const Clean cases[] = {
        { "44100 to 48000 Hz, from the first frame", 16, { 44100.0, 48000.0 } },
        { "48000 to 8000 Hz, 0.2 % fast, at the top", 16, { 48000.0, 8000.0, 2e-3, top } },
        { "96000 to 8000 Hz, 0.2 % slow, one channel", 1, { 96000.0, 8000.0, -2e-3 } },
        { "8000 to 96000 Hz, 0.2 % slow, at the top", 16, { 8000.0, 96000.0, -2e-3, top } },
        { "8000 to 44100 Hz, 0.2 % fast, at the top", 16, { 8000.0, 44100.0, 2e-3, top } },
        { "44100 to 384000 Hz, 0.2 % fast, at the top", 16, { 44100.0, 384000.0, 2e-3, top } },
        { "96000 to 384000 Hz, 0.2 % slow", 2, { 96000.0, 384000.0, -2e-3, 7.0 } },
    };
    for (const Clean& c : cases)
    {
        const WavData w = receivedSignal(c.channels, c.path);
        const Continuity result = checkContinuity(w, c.path.sentRate, soundingSpan(w), 1.0);
        EXPECT_EQ(result.breaks, 0) << c.name;
        EXPECT_EQ(result.breaksWhileSettling, 0) << c.name;
    }
}

struct Damage
{
    const char* name;
    Path path;
    int64_t at; // received frames after the first sound
    // Damages the audio at `at`, or where it says from there on.
    std::function<int64_t(WavData&, int64_t)> apply;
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
    const double rate = d.path.receivedRate;
    const auto lead = int64_t(0.25 * rate);
    int64_t at = 0;
    const WavData w = receivedSignal(2, d.path, [&](WavData& x) { at = d.apply(x, lead + d.at) - lead; });
    const Continuity c = checkContinuity(w, d.path.sentRate, soundingSpan(w), 1.0);
    if (double(at) < rate) // within the first second: settling
    {
        EXPECT_EQ(c.breaks, 0);
        EXPECT_EQ(c.breaksWhileSettling, 1);
    }
    else
    {
        EXPECT_EQ(c.breaks, 1);
        EXPECT_EQ(c.breaksWhileSettling, 0);
        EXPECT_NEAR(c.firstBreakSeconds, double(at) / rate, 0.002);
    }
}

namespace
{

int64_t dropFrame(WavData& w, int64_t at)
{
    eraseFrames(w, at, 1);
    return at;
}

int64_t repeat(WavData& w, int64_t at)
{
    repeatFrame(w, at);
    return at;
}

// A skip of no whole period of either sine.
int64_t jump(WavData& w, int64_t at)
{
    eraseFrames(w, at, 37);
    return at;
}

int64_t silence(WavData& w, int64_t at)
{
    std::fill(w.samples.begin() + at * w.channels, w.samples.begin() + (at + 512) * w.channels, 0.0f);
    return at;
}

const Path k44To48 { 44100.0, 48000.0 };
const Path k48To8 { 48000.0, 8000.0, 2e-3 };
const Path k44To384 { 44100.0, 384000.0, -2e-3 };

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Kinds, ContinuityBreak,
    ::testing::Values(
        Damage { "droppedFrame", k44To48, 60000, dropFrame }, Damage { "repeatedFrame", k44To48, 70000, repeat },
        Damage { "jump", k44To48, 75000, jump }, Damage { "silentGap", k44To48, 80000, silence },
        Damage { "droppedFrameWhileSettling", k44To48, 20000, dropFrame },
        Damage { "droppedFrameAt8000", k48To8, 10000, dropFrame },
        Damage { "repeatedFrameAt8000", k48To8, 11000, repeat }, Damage { "jumpAt8000", k48To8, 12000, jump },
        Damage { "silentGapAt8000", k48To8, 13000, silence },
        Damage { "droppedFrameAt384000", k44To384, 500000,
                 [](WavData& w, int64_t at) { return dropFrame(w, zeroCrossing(w, at)); } },
        Damage { "droppedFrameNearThePeaksAt384000", k44To384, 520000,
                 [](WavData& w, int64_t at) { return dropFrame(w, nearThePeaks(w, at)); } },
        Damage { "repeatedFrameAt384000", k44To384, 550000,
                 [](WavData& w, int64_t at) { return repeat(w, zeroCrossing(w, at)); } },
        Damage { "jumpAt384000", k44To384, 600000, jump }, Damage { "silentGapAt384000", k44To384, 650000, silence }),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DurationCheck, ErrorIsReceivedLessSentInMillisecondsAndPpm)
{
    const DurationCheck d = compareDurations(441000, 44100.0, 479952, 48000.0);
    EXPECT_DOUBLE_EQ(d.sentSeconds, 10.0);
    EXPECT_DOUBLE_EQ(d.receivedSeconds, 9.999);
    EXPECT_NEAR(d.errorMs, -1.0, 1e-9);
    EXPECT_NEAR(d.errorPpm, -100.0, 1e-6);
}
