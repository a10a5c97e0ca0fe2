// A signal as it comes out of a FIFO that misbehaves on purpose: resampled continuously (4-point
// Catmull-Rom, the FIFO reader's interpolator) at a rate ratio that may wander like the FIFO's
// trim, with dropouts planted at chosen places. Each dropout inserts so many frames of silence
// into the received audio and skips so much of the sent signal, as the FIFO does when it runs dry
// and restarts behind its writer (both), or finds itself overfull and jumps ahead (a skip only).
#pragma once

#include "SignalSource.h"
#include "WavFile.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

struct Dropout
{
    double atSeconds = 0;      // on the received audio's clock
    double silenceSeconds = 0; // inserted
    double skippedSeconds = 0; // of the sent signal, skipped
};

// leadSeconds of silence come first on the received clock; receivedPerSent is the nominal ratio,
// which the simulated trim moves by up to trimPpm, slowly.
inline WavData throughFifo(const SignalSource& sent, double receivedRate, double receivedPerSent, double leadSeconds,
                           const std::vector<Dropout>& dropouts, double trimPpm = 0.0, double tailSeconds = 0.5)
{
    WavData w;
    w.sampleRate = receivedRate;
    w.channels = sent.channels();
    const double sentRate = sent.rate();
    const auto total = int64_t((leadSeconds + double(sent.frames()) / sentRate + tailSeconds) * receivedRate);
    w.samples.assign(size_t(total * w.channels), 0.0f);
    // The sent frames once, with silence either side (the test signal is costly to work out).
    const int64_t sentFrames = sent.frames();
    std::vector<float> frames(size_t((sentFrames + 4) * w.channels), 0.0f);
    for (int64_t f = 0; f < sentFrames; ++f)
        for (int c = 0; c < w.channels; ++c)
            frames[size_t((f + 2) * w.channels + c)] = sent.at(c, f);
    const auto at = [&](int c, int64_t f)
    { return f < -2 || f >= sentFrames + 2 ? 0.0 : double(frames[size_t((f + 2) * w.channels + c)]); };
    double position = -leadSeconds * sentRate; // sent frame
    size_t next = 0;
    int64_t silentUntil = -1;
    for (int64_t n = 0; n < total; ++n)
    {
        if (next < dropouts.size() && n == int64_t(dropouts[next].atSeconds * receivedRate))
        {
            silentUntil = n + int64_t(dropouts[next].silenceSeconds * receivedRate);
            position += dropouts[next].skippedSeconds * sentRate;
            ++next;
        }
        if (n < silentUntil)
            continue;
        const double trim = 1.0 + trimPpm * 1e-6 * std::sin(double(n) / receivedRate * 0.7);
        const auto f = int64_t(std::floor(position));
        const double t = position - double(f);
        for (int c = 0; c < w.channels; ++c)
        {
            const double y0 = at(c, f - 1), y1 = at(c, f), y2 = at(c, f + 1), y3 = at(c, f + 2);
            const double v =
                y1 + 0.5 * t * (y2 - y0 + t * (2.0 * y0 - 5.0 * y1 + 4.0 * y2 - y3 + t * (3.0 * (y1 - y2) + y3 - y0)));
            w.samples[size_t(n * w.channels + c)] = float(v);
        }
        position += trim / receivedPerSent;
    }
    return w;
}

// Something like speech at 22050 Hz, mono: bursts of filtered noise with a pitch, 0.15 to 0.4 s
// long, the first at the start, over a noise floor at -50 dBFS, and one pause of exact silence,
// 0.3 s long, at 40 % of the length (where a dropout loses nothing).
inline WavData speechLike(double seconds, unsigned seed = 7)
{
    WavData w;
    w.sampleRate = 22050.0;
    w.channels = 1;
    w.samples.assign(size_t(seconds * w.sampleRate), 0.0f);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    double low = 0;
    for (size_t i = 0; i < w.samples.size();)
    {
        const auto burst = size_t((0.15 + 0.25 * uniform(random)) * w.sampleRate);
        const double pitch = 90.0 + 120.0 * uniform(random);
        for (size_t k = 0; k < burst && i < w.samples.size(); ++k, ++i)
        {
            low += 0.3 * ((uniform(random) - 0.5) - low);
            const double envelope = std::sin(3.141592653589793 * double(k) / double(burst));
            const double voice = std::sin(6.283185307179586 * pitch * double(k) / w.sampleRate);
            w.samples[i] = float(envelope * (0.3 * voice + 0.6 * low) + 0.01 * (uniform(random) - 0.5));
        }
        for (auto pause = size_t((0.05 + 0.2 * uniform(random)) * w.sampleRate); pause > 0 && i < w.samples.size();
             --pause, ++i)
            w.samples[i] = float(0.01 * (uniform(random) - 0.5));
    }
    const auto pause = size_t(0.4 * seconds * w.sampleRate);
    std::fill(w.samples.begin() + long(pause), w.samples.begin() + long(pause + size_t(0.3 * w.sampleRate)), 0.0f);
    return w;
}

// A logarithmic sweep from `from` to `to` Hz at half scale, mono: near its end, content the
// FIFO's interpolator attenuates and alters.
inline WavData logSweep(double rate, double seconds, double from, double to)
{
    WavData w;
    w.sampleRate = rate;
    w.channels = 1;
    w.samples.resize(size_t(seconds * rate));
    const double growth = std::log(to / from);
    for (size_t i = 0; i < w.samples.size(); ++i)
    {
        const double t = double(i) / rate;
        const double phase = 6.283185307179586 * from * seconds / growth * (std::exp(growth * t / seconds) - 1.0);
        w.samples[i] = float(0.5 * std::sin(phase));
    }
    return w;
}

// A tone at half scale, quantised to 16 bits with triangular dither, mono: it repeats every
// period of the tone, all but the dither.
inline WavData ditheredTone(double rate, double seconds, double frequency, unsigned seed = 3)
{
    WavData w;
    w.sampleRate = rate;
    w.channels = 1;
    w.samples.resize(size_t(seconds * rate));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (size_t i = 0; i < w.samples.size(); ++i)
    {
        const double x = 0.5 * std::sin(6.283185307179586 * frequency * double(i) / rate);
        w.samples[i] = float(std::round(x * 32767.0 + uniform(random) - uniform(random)) / 32767.0);
    }
    return w;
}

// White noise, its first `period` seconds over and over, mono.
inline WavData loopedNoise(double rate, double seconds, double period, unsigned seed = 5)
{
    WavData w;
    w.sampleRate = rate;
    w.channels = 1;
    w.samples.resize(size_t(seconds * rate));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    const auto loop = size_t(period * rate);
    for (size_t i = 0; i < w.samples.size(); ++i)
        w.samples[i] = i < loop ? float(uniform(random)) : w.samples[i - loop];
    return w;
}
