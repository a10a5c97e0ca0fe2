#include "SignalAnalysis.h"

#include <cmath>
#include <vector>

namespace
{

constexpr double kTwoPi = 6.283185307179586;

// Well above what resampling leaves of the recurrence (about 1e-5 of the amplitude), well below
// what a break leaves (a dropped frame at 440 Hz moves the sine by about 6 % of its amplitude).
constexpr double kResidualLimit = 2e-3 * SignalSource::kAmplitude / 0.5;

// The interpolator spreads the jumps out of silence and back into it over its four taps, each a
// sent frame: this many sent frames, and a few received frames more.
constexpr double kEdgeSentFrames = 4;
constexpr int64_t kEdgeFrames = 4;

// Disturbed frames closer than this belong to one break.
constexpr int64_t kQuietFrames = 64;

bool silentFrame(const WavData& a, int64_t frame)
{
    for (int c = 0; c < a.channels; ++c)
        if (a.samples[size_t(frame) * size_t(a.channels) + size_t(c)] != 0.0f)
            return false;
    return true;
}

} // namespace

SoundingSpan soundingSpan(const WavData& audio)
{
    SoundingSpan span;
    for (int64_t f = 0; f < audio.frames(); ++f)
        if (! silentFrame(audio, f))
        {
            if (span.first < 0)
                span.first = f;
            span.last = f;
        }
    return span;
}

Continuity checkContinuity(const WavData& received, double sentRate, const SoundingSpan& span, double settleSeconds)
{
    Continuity result;
    if (! span.sounded())
        return result;

    std::vector<double> twoCos(size_t(received.channels));
    for (int c = 0; c < received.channels; ++c)
        twoCos[size_t(c)] = 2.0 * std::cos(kTwoPi * SignalSource::frequency(c) / received.sampleRate);

    const auto x = [&](int64_t frame, int c) {
        return double(received.samples[size_t(frame) * size_t(received.channels) + size_t(c)]);
    };
    const auto disturbed = [&](int64_t n) {
        if (silentFrame(received, n))
            return true;
        for (int c = 0; c < received.channels; ++c)
            if (std::abs(x(n + 1, c) + x(n - 1, c) - twoCos[size_t(c)] * x(n, c)) > kResidualLimit)
                return true;
        return false;
    };

    const int64_t settleEnd = span.first + int64_t(settleSeconds * received.sampleRate);
    const int64_t edge = int64_t(std::ceil(kEdgeSentFrames * received.sampleRate / sentRate)) + kEdgeFrames;
    int64_t lastDisturbed = -kQuietFrames - 1;
    // The first and last frames lead in from and out into silence, which the recurrence does not
    // describe.
    for (int64_t n = span.first + edge; n < span.last - edge; ++n)
    {
        if (! disturbed(n))
            continue;
        if (n - lastDisturbed > kQuietFrames)
        {
            if (n < settleEnd)
                ++result.breaksWhileSettling;
            else if (result.breaks++ == 0)
                result.firstBreakSeconds = double(n - span.first) / received.sampleRate;
        }
        lastDisturbed = n;
    }
    return result;
}

DurationCheck compareDurations(int64_t sentFrames, double sentRate, int64_t receivedFrames, double receivedRate)
{
    DurationCheck d;
    d.sentSeconds = double(sentFrames) / sentRate;
    d.receivedSeconds = double(receivedFrames) / receivedRate;
    d.errorMs = (d.receivedSeconds - d.sentSeconds) * 1e3;
    d.errorPpm = d.sentSeconds > 0 ? (d.receivedSeconds / d.sentSeconds - 1.0) * 1e6 : 0.0;
    return d;
}
