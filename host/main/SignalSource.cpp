#include "SignalSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <soxr.h>

namespace
{

constexpr double kTwoPi = 6.283185307179586;

// The test signal's frequency: its channel's centre times 1 + the sum of depth cos(2 pi rate t +
// phase), alike on every channel, so the channels stay a semitone apart. A plain sine matches
// itself shifted by each of its periods (two a semitone apart by 38.6 ms), which lets the
// alignment slip by one. Here the first term moves the frequency by several percent within every
// few hundred ms, which a copy shifted by a period cannot follow; the slower ones, at rates that
// share no period a run reaches, keep that movement from coming back.
struct Wander
{
    double depth;
    double rate; // Hz
    double phase;
};

constexpr Wander kWander[] = {
    { 0.075, 3.78, 0.3 },
    { 0.02, 2.15, 1.9 },
    { 0.02, 1.27, 4.1 },
    { 0.01, 0.42, 2.2 },
};

// Where the test signal has got to, in seconds of its centre frequency: the integral of the
// wander, which gives its phase in closed form (nothing accumulates from frame to frame, so any
// frame is made alike, at once). 0 at the first frame: it starts at its peak.
double wanderedSeconds(double seconds) noexcept
{
    double at = seconds;
    for (const Wander& w : kWander)
        at += w.depth / (kTwoPi * w.rate) * (std::sin(kTwoPi * w.rate * seconds + w.phase) - std::sin(w.phase));
    return at;
}

float sine(double hz, double wandered) noexcept
{
    return float(SignalSource::kAmplitude * std::cos(kTwoPi * hz * wandered));
}

// libsoxr at its best quality: a linear-phase filter that keeps the passband level, removes
// images and aliases, and whose delay the library takes out, so output frame k stands for the
// file's time k / rate. One thread: the same bytes every run.
struct Resampler
{
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
};

bool resamples(double fromRate, double toRate)
{
    return std::abs(fromRate - toRate) > 0.5;
}

// Part of a file is no file to play: the options refuse what libsoxr refuses before anything
// runs, so this stops a job that came here anyway.
[[noreturn]] void refuse(const WavData& wav, double rate, const char* reason)
{
    char text[300];
    std::snprintf(text, sizeof text, "resampling the input file from %.0f Hz to %.0f Hz failed: %s", wav.sampleRate,
                  rate, reason);
    throw std::runtime_error(text);
}

// The file at `rate`, all channels at once. The whole file goes in as the final input, so the
// filter's tail is flushed into the last frames.
WavData resampled(const WavData& wav, double rate)
{
    const std::string refusal = SignalSource::resamplingError(wav.channels, wav.sampleRate, rate);
    if (! refusal.empty())
        refuse(wav, rate, refusal.c_str());
    const int64_t outFrames = SignalSource::resampledFrames(wav.frames(), wav.sampleRate, rate);
    WavData out;
    out.sampleRate = rate;
    out.channels = wav.channels;
    out.samples.assign(size_t(outFrames) * size_t(wav.channels), 0.0f);
    const Resampler r;
    size_t done = 0;
    const soxr_error_t error =
        soxr_oneshot(wav.sampleRate, rate, unsigned(wav.channels), wav.samples.data(), size_t(wav.frames()), nullptr,
                     out.samples.data(), size_t(outFrames), &done, &r.io, &r.quality, &r.runtime);
    if (error != nullptr)
        refuse(wav, rate, error);
    out.samples.resize(done * size_t(wav.channels));
    return out;
}

} // namespace

SignalSource SignalSource::testSignal(int channels, double rate, double seconds)
{
    SignalSource s;
    s.numChannels = channels;
    s.sampleRate = rate;
    s.numFrames = std::llround(seconds * rate);
    return s;
}

int64_t SignalSource::resampledFrames(int64_t frames, double fromRate, double toRate)
{
    return resamples(fromRate, toRate) ? int64_t(std::llround(double(frames) * toRate / fromRate)) : frames;
}

std::string SignalSource::resamplingError(int channels, double fromRate, double toRate)
{
    if (! resamples(fromRate, toRate))
        return {};
    const Resampler r;
    soxr_error_t error = nullptr;
    soxr_delete(soxr_create(fromRate, toRate, unsigned(channels), &error, &r.io, &r.quality, &r.runtime));
    return error != nullptr ? error : "";
}

SignalSource SignalSource::fromWav(const WavData& wav, int channels, double rate, double seconds)
{
    SignalSource s;
    s.numChannels = channels;
    s.sampleRate = rate;
    s.fileRate = wav.sampleRate;
    s.file = resamples(wav.sampleRate, rate) ? resampled(wav, rate) : wav;
    s.numFrames = std::min<int64_t>(s.file.frames(), std::llround(seconds * rate));
    return s;
}

double SignalSource::frequency(int channel)
{
    return 440.0 * std::pow(2.0, channel / 12.0);
}

double SignalSource::frequencyAt(int channel, double seconds)
{
    double factor = 1.0;
    for (const Wander& w : kWander)
        factor += w.depth * std::cos(kTwoPi * w.rate * seconds + w.phase);
    return frequency(channel) * factor;
}

double SignalSource::highestFrequency(int channel)
{
    double depth = 0.0;
    for (const Wander& w : kWander)
        depth += w.depth;
    return frequency(channel) * (1.0 + depth);
}

float SignalSource::at(int channel, int64_t frame) const noexcept
{
    if (frame < 0 || frame >= numFrames)
        return 0.0f;
    if (! isTestSignal())
        return file.samples[size_t(frame) * size_t(file.channels) + size_t(channel % file.channels)];
    return sine(frequency(channel), wanderedSeconds(double(frame) / sampleRate));
}

void SignalSource::render(float* const* out, int numOut, int64_t start, int count) const noexcept
{
    if (! isTestSignal())
    {
        for (int c = 0; c < numOut; ++c)
            for (int i = 0; i < count; ++i)
                out[c][i] = c < numChannels ? at(c, start + i) : 0.0f;
        return;
    }
    // The wander is the same on every channel: worked out once per frame, a chunk at a time.
    constexpr int kChunk = 64;
    double wandered[kChunk];
    for (int first = 0; first < count; first += kChunk)
    {
        const int n = std::min(kChunk, count - first);
        for (int i = 0; i < n; ++i)
            wandered[i] = wanderedSeconds(double(start + first + i) / sampleRate);
        for (int c = 0; c < numOut; ++c)
        {
            const double hz = frequency(c);
            for (int i = 0; i < n; ++i)
            {
                const int64_t frame = start + first + i;
                const bool sounds = c < numChannels && frame >= 0 && frame < numFrames;
                out[c][first + i] = sounds ? sine(hz, wandered[i]) : 0.0f;
            }
        }
    }
}

int64_t SignalSource::firstSounding() const
{
    for (int64_t f = 0; f < numFrames; ++f)
        for (int c = 0; c < numChannels; ++c)
            if (at(c, f) != 0.0f)
                return f;
    return -1;
}

int64_t SignalSource::lastSounding() const
{
    for (int64_t f = numFrames - 1; f >= 0; --f)
        for (int c = 0; c < numChannels; ++c)
            if (at(c, f) != 0.0f)
                return f;
    return -1;
}

std::string SignalSource::describe() const
{
    char text[200];
    if (isTestSignal())
        std::snprintf(text, sizeof text, "a sine wandering slowly about %.0f Hz on channel 1%s", frequency(0),
                      numChannels > 1 ? ", a semitone higher on each next channel" : "");
    else if (resamples(fileRate, sampleRate))
        std::snprintf(text, sizeof text, "the WAV file's %d-channel audio (made at %.0f Hz, resampled to %.0f Hz)",
                      file.channels, fileRate, sampleRate);
    else
        std::snprintf(text, sizeof text, "the WAV file's %d-channel audio", file.channels);
    return text;
}
