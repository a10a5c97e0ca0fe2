#include "SignalSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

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

// The file at `rate`, one channel at a time through a windowed-sinc interpolator.
WavData resampled(const WavData& wav, double rate)
{
    const int64_t inFrames = wav.frames();
    const auto outFrames = int64_t(std::llround(double(inFrames) * rate / wav.sampleRate));
    const double speed = wav.sampleRate / rate;
    // The interpolator looks a little ahead: the file's end is padded with silence.
    const int64_t padding = 256;
    WavData out;
    out.sampleRate = rate;
    out.channels = wav.channels;
    out.samples.assign(size_t(outFrames) * size_t(wav.channels), 0.0f);
    std::vector<float> in(size_t(inFrames + padding));
    std::vector<float> channel(static_cast<size_t>(outFrames));
    for (int c = 0; c < wav.channels; ++c)
    {
        for (int64_t f = 0; f < inFrames; ++f)
            in[size_t(f)] = wav.samples[size_t(f) * size_t(wav.channels) + size_t(c)];
        juce::WindowedSincInterpolator interpolator;
        interpolator.process(speed, in.data(), channel.data(), int(outFrames));
        for (int64_t f = 0; f < outFrames; ++f)
            out.samples[size_t(f) * size_t(wav.channels) + size_t(c)] = channel[size_t(f)];
    }
    return out;
}

} // namespace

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
