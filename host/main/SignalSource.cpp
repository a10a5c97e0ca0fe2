#include "SignalSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

SignalSource SignalSource::fromWav(WavData wav, int channels, double rate, double seconds)
{
    SignalSource s;
    s.numChannels = channels;
    s.sampleRate = rate;
    s.numFrames = std::min<int64_t>(wav.frames(), std::llround(seconds * rate));
    s.file = std::move(wav);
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
    else if (std::abs(file.sampleRate - sampleRate) > 0.5)
        std::snprintf(text, sizeof text, "the WAV file's %d-channel audio (recorded at %.0f Hz, played as it is at %.0f Hz)",
                      file.channels, file.sampleRate, sampleRate);
    else
        std::snprintf(text, sizeof text, "the WAV file's %d-channel audio", file.channels);
    return text;
}
