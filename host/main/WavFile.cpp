/*
 * Reads and writes WAV data through libsndfile; a scoped holder closes each opened handle when the
 * function returns, on success or failure.
 */
#include "WavFile.h"

#include <sndfile.h>

namespace
{

// Closes the file on every return.
struct SndFile
{
    SNDFILE* file = nullptr;
    ~SndFile()
    {
        if (file != nullptr)
            sf_close(file);
    }
};

} // namespace

std::optional<WavData> readWav(const std::string& path, std::string& error)
{
    SF_INFO info {};
    SndFile f { sf_open(path.c_str(), SFM_READ, &info) };
    if (f.file == nullptr)
    {
        // With no handle, sf_strerror reports why the failed open failed.
        error = sf_strerror(nullptr);
        return std::nullopt;
    }
    // Refuses files with no channels or no rate; a file of zero frames passes and gives empty
    // samples.
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0)
    {
        error = "no audio in the file";
        return std::nullopt;
    }
    WavData data;
    data.sampleRate = info.samplerate;
    data.channels = info.channels;
    data.samples.resize(size_t(info.frames) * size_t(info.channels));
    const sf_count_t read = sf_readf_float(f.file, data.samples.data(), info.frames);
    // Shrinks to the frames actually read, so frames() counts only those and a short read leaves
    // no trailing zeros.
    data.samples.resize(size_t(read) * size_t(info.channels));
    return data;
}

bool writeWav(const std::string& path, const WavData& data, std::string& error)
{
    SF_INFO info {};
    // libsndfile stores an integer rate, so the rate is rounded to the nearest Hz: 44100.4 gives
    // 44100.
    info.samplerate = int(data.sampleRate + 0.5);
    info.channels = data.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SndFile f { sf_open(path.c_str(), SFM_WRITE, &info) };
    if (f.file == nullptr)
    {
        error = sf_strerror(nullptr);
        return false;
    }
    // A float file would get a PEAK chunk stamped with the time of writing: without it the same
    // samples give the same bytes.
    sf_command(f.file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const sf_count_t frames = data.frames();
    // Writing fewer frames than asked counts as failure.
    if (sf_writef_float(f.file, data.samples.data(), frames) != frames)
    {
        error = sf_strerror(f.file);
        return false;
    }
    return true;
}
