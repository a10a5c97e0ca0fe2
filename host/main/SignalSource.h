// What one side of a direction plays: the test signal (a sine on each channel, a semitone apart,
// starting at its peak so that its first frame already sounds, whose frequency wanders slowly so
// that no stretch of it comes back within a run) or a WAV file's frames. Frames are counted from 0
// at the rate the player runs at; frames outside the signal are silence.
#pragma once

#include "WavFile.h"

#include <cstdint>
#include <string>

class SignalSource
{
public:
    static SignalSource testSignal(int channels, double rate, double seconds);

    // The file's audio, up to `seconds` of it, played at `rate`: a file at another rate is
    // resampled first (band-limited, level kept, no delay), so it keeps its pitch and length.
    // Instance channel c plays file channel c modulo the file's channel count. Throws
    // std::runtime_error, with libsoxr's reason, when the file cannot be resampled (see
    // resamplingError).
    static SignalSource fromWav(const WavData& file, int channels, double rate, double seconds);

    // How many frames a file of `frames` at `fromRate` has once resampled to `toRate`.
    static int64_t resampledFrames(int64_t frames, double fromRate, double toRate);

    // Why libsoxr refuses to resample `channels` channels from `fromRate` to `toRate` as fromWav
    // does, in its own words; empty when it takes them. Sets the resampler up without resampling
    // anything, so that a file can be refused before it is played.
    static std::string resamplingError(int channels, double fromRate, double toRate);

    int64_t frames() const { return numFrames; }
    int channels() const { return numChannels; }
    double rate() const { return sampleRate; }
    bool isTestSignal() const { return file.channels == 0; }

    static constexpr double kAmplitude = 0.5;

    // The test signal's centre frequency on a channel, in Hz at the player's rate.
    static double frequency(int channel);
    // Its frequency at a time (seconds from its first frame), and the highest it ever reaches.
    static double frequencyAt(int channel, double seconds);
    static double highestFrequency(int channel);

    // One sample; silence outside the signal. Real-time safe, like render.
    float at(int channel, int64_t frame) const noexcept;

    // Writes frames [start, start + count) into out[0 .. numOut - 1].
    void render(float* const* out, int numOut, int64_t start, int count) const noexcept;

    // The first and last frame that sound (any channel not zero); -1 when none does.
    int64_t firstSounding() const;
    int64_t lastSounding() const;

    std::string describe() const;

private:
    int numChannels = 0;
    double sampleRate = 0;
    int64_t numFrames = 0;
    double fileRate = 0; // the file's own rate, before resampling
    WavData file;
};
