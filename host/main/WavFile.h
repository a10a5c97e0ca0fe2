// WAV files through libsndfile: a whole file read into memory, or written from memory.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct WavData
{
    double sampleRate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved: frame f, channel c at f * channels + c

    long long frames() const { return channels > 0 ? (long long)(samples.size() / size_t(channels)) : 0; }
};

// Reads any format libsndfile knows as float samples; on failure returns nothing and says why.
std::optional<WavData> readWav(const std::string& path, std::string& error);

// Writes a 32-bit float WAV file, which keeps every sample exactly; the same data always gives
// the same bytes. False, with the reason, on failure.
bool writeWav(const std::string& path, const WavData& data, std::string& error);
