#include "SignalSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <soxr.h>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
}

SignalSource SignalSource::testSignal(int channels, double rate, double seconds)
{
    SignalSource s;
    s.numChannels = channels;
    s.sampleRate = rate;
    s.numFrames = std::llround(seconds * rate);
    return s;
}

namespace
{

// The file at `rate`, all channels at once, through libsoxr at its best quality: a linear-phase
// filter that keeps the passband level, removes images and aliases, and whose delay the library
// takes out, so output frame k stands for the file's time k / rate. The whole file goes in as
// the final input, so the filter's tail is flushed into the last frames.
WavData resampled(const WavData& wav, double rate)
{
    const int64_t outFrames = SignalSource::resampledFrames(wav.frames(), wav.sampleRate, rate);
    WavData out;
    out.sampleRate = rate;
    out.channels = wav.channels;
    out.samples.assign(size_t(outFrames) * size_t(wav.channels), 0.0f);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1); // one thread: the same bytes every run
    size_t done = 0;
    const soxr_error_t error =
        soxr_oneshot(wav.sampleRate, rate, unsigned(wav.channels), wav.samples.data(), size_t(wav.frames()), nullptr,
                     out.samples.data(), size_t(outFrames), &done, &io, &quality, &runtime);
    if (error != nullptr)
        std::fprintf(stderr, "resampling the input file failed: %s\n", error);
    out.samples.resize(done * size_t(wav.channels));
    return out;
}

} // namespace

int64_t SignalSource::resampledFrames(int64_t frames, double fromRate, double toRate)
{
    return std::abs(fromRate - toRate) > 0.5 ? int64_t(std::llround(double(frames) * toRate / fromRate)) : frames;
}

SignalSource SignalSource::fromWav(const WavData& wav, int channels, double rate, double seconds)
{
    SignalSource s;
    s.numChannels = channels;
    s.sampleRate = rate;
    s.fileRate = wav.sampleRate;
    s.file = std::abs(wav.sampleRate - rate) > 0.5 ? resampled(wav, rate) : wav;
    s.numFrames = std::min<int64_t>(s.file.frames(), std::llround(seconds * rate));
    return s;
}

double SignalSource::frequency(int channel)
{
    return 440.0 * std::pow(2.0, channel / 12.0);
}

float SignalSource::at(int channel, int64_t frame) const noexcept
{
    if (frame < 0 || frame >= numFrames)
        return 0.0f;
    if (! isTestSignal())
        return file.samples[size_t(frame) * size_t(file.channels) + size_t(channel % file.channels)];
    return float(kAmplitude * std::cos(kTwoPi * frequency(channel) * double(frame) / sampleRate));
}

void SignalSource::render(float* const* out, int numOut, int64_t start, int count) const noexcept
{
    for (int c = 0; c < numOut; ++c)
        for (int i = 0; i < count; ++i)
            out[c][i] = c < numChannels ? at(c, start + i) : 0.0f;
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
        std::snprintf(text, sizeof text, "a sine of %.0f Hz on channel 1%s", frequency(0),
                      numChannels > 1 ? ", a semitone higher on each next channel" : "");
    else if (std::abs(fileRate - sampleRate) > 0.5)
        std::snprintf(text, sizeof text, "the WAV file's %d-channel audio (made at %.0f Hz, resampled to %.0f Hz)",
                      file.channels, fileRate, sampleRate);
    else
        std::snprintf(text, sizeof text, "the WAV file's %d-channel audio", file.channels);
    return text;
}
