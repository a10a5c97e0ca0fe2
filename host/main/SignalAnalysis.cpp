#include "SignalAnalysis.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

constexpr double kTwoPi = 6.283185307179586;

// Each channel must follow a sine's recurrence y[n + 1] + y[n - 1] = k y[n], k = 2 cos(w), within
// this residual: well above what float samples and resampling leave (about 1e-5 of the amplitude),
// well below what a break leaves (a dropped frame at 440 Hz and 48000 Hz moves the sine by about
// 6 % of its amplitude).
constexpr double kResidualLimit = 2e-3 * SignalSource::kAmplitude / 0.5;
// A break leaves about the sine's step per frame, which shrinks as the rate grows, while what clean
// audio leaves shrinks faster: above this rate the limit shrinks with the step.
constexpr double kLimitRate = 48000.0;

// The test signal's frequency wanders, so k is fitted to each frame by least squares over the
// frames this far either side, in which the frequency hardly moves. The fit leaves out the frames
// the checked frame's own residual is made of, so that a break cannot fit itself away; the
// frames about a break that it does pull off the fit lie within one break's span.
constexpr int64_t kFitHalf = 8;
constexpr int64_t kFitCore = 2;
// The fit's sums run on from frame to frame, and are summed afresh this often so that rounding
// does not pile up over a long run.
constexpr int64_t kRefitFrames = 4096;

// The interpolator spreads the jumps out of silence and back into it over its four taps, each a
// sent frame: this many sent frames, and a few received frames more.
constexpr double kEdgeSentFrames = 4;
constexpr int64_t kEdgeFrames = 4;

// Disturbed frames closer than this belong to one break.
constexpr int64_t kQuietFrames = 64;

// What the FIFO's reader, a 4-point cubic interpolator, adds to the residual of clean audio: its
// error grows with the cube of the sine's step per sent frame, and the recurrence sees it change
// from one received frame to the next as fast as the received frames move across the sent ones,
// squared: by the rates' ratio's distance from a whole number. From the lowest host rates the top
// channels would otherwise fail the limit throughout.
double interpolatorResidual(int channel, double sentRate, double receivedRate)
{
    const double step = kTwoPi * SignalSource::highestFrequency(channel) / sentRate;
    const double ratio = sentRate / receivedRate;
    const double move = std::abs(ratio - std::round(ratio));
    return SignalSource::kAmplitude * step * step * step * move * move;
}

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

    const auto channels = size_t(received.channels);
    const double rateLimit = kResidualLimit * std::min(1.0, kLimitRate / received.sampleRate);
    std::vector<double> limit(channels);
    for (size_t c = 0; c < channels; ++c)
        limit[c] = rateLimit + interpolatorResidual(int(c), sentRate, received.sampleRate);

    const auto x = [&](int64_t frame, size_t c) {
        return double(received.samples[size_t(frame) * channels + c]);
    };
    // The fit's terms at frame m: k = sum of (y[m + 1] + y[m - 1]) y[m] over sum of y[m]^2.
    const auto cross = [&](int64_t m, size_t c) { return (x(m + 1, c) + x(m - 1, c)) * x(m, c); };
    const auto power = [&](int64_t m, size_t c) { return x(m, c) * x(m, c); };

    // Per channel, over frames n - half .. n + half: the whole fit, and its core left out.
    struct Sums
    {
        int64_t half;
        std::vector<double> cross, power;
    };
    Sums fit { kFitHalf, std::vector<double>(channels), std::vector<double>(channels) };
    Sums core { kFitCore, std::vector<double>(channels), std::vector<double>(channels) };
    const auto sumAfresh = [&](Sums& s, int64_t n) {
        for (size_t c = 0; c < channels; ++c)
        {
            s.cross[c] = s.power[c] = 0.0;
            for (int64_t m = n - s.half; m <= n + s.half; ++m)
            {
                s.cross[c] += cross(m, c);
                s.power[c] += power(m, c);
            }
        }
    };
    const auto moveOn = [&](Sums& s, int64_t n) { // from frame n - 1 to n
        for (size_t c = 0; c < channels; ++c)
        {
            s.cross[c] += cross(n + s.half, c) - cross(n - 1 - s.half, c);
            s.power[c] += power(n + s.half, c) - power(n - 1 - s.half, c);
        }
    };

    const auto disturbed = [&](int64_t n) {
        if (silentFrame(received, n))
            return true;
        for (size_t c = 0; c < channels; ++c)
        {
            // |y[n + 1] + y[n - 1] - k y[n]| > limit, with k = p / q, without dividing by q.
            const double p = fit.cross[c] - core.cross[c];
            const double q = fit.power[c] - core.power[c];
            if (std::abs((x(n + 1, c) + x(n - 1, c)) * q - p * x(n, c)) > limit[c] * q)
                return true;
        }
        return false;
    };

    const int64_t settleEnd = span.first + int64_t(settleSeconds * received.sampleRate);
    const int64_t edge = int64_t(std::ceil(kEdgeSentFrames * received.sampleRate / sentRate)) + kEdgeFrames;
    // The first and last frames lead in from and out into silence, which the recurrence does not
    // describe; the fit keeps clear of them too.
    const int64_t from = span.first + edge + kFitHalf;
    const int64_t to = span.last - edge - kFitHalf;
    int64_t lastDisturbed = -kQuietFrames - 1;
    for (int64_t n = from; n < to; ++n)
    {
        for (Sums* s : { &fit, &core })
            if ((n - from) % kRefitFrames == 0)
                sumAfresh(*s, n);
            else
                moveOn(*s, n);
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
