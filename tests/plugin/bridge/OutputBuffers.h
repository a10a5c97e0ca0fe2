#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// A device's output buffer list as the server hands it to an I/O callback: interleaved floats,
// one buffer per entry of channelsPerBuffer, each `frames` long and first filled with `fill`.
class OutputBuffers
{
public:
    OutputBuffers (std::vector<UInt32> channelsPerBuffer, int frames, float fill = 7.0f)
        : channels (std::move (channelsPerBuffer)),
          storage ((offsetof (AudioBufferList, mBuffers) + channels.size() * sizeof (AudioBuffer) + 7) / 8)
    {
        list()->mNumberBuffers = (UInt32) channels.size();

        for (size_t b = 0; b < channels.size(); ++b)
        {
            data.emplace_back ((size_t) channels[b] * (size_t) frames, fill);
            auto& buffer = this->buffer ((int) b);
            buffer.mNumberChannels = channels[b];
            buffer.mDataByteSize = (UInt32) (data[b].size() * sizeof (float));
            buffer.mData = data[b].data();
        }
    }

    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*> (storage.data()); }

    AudioBuffer& buffer (int b) { return *(list()->mBuffers + b); }

    float at (int b, int frame, int channel) const
    {
        return data[(size_t) b][(size_t) frame * channels[(size_t) b] + (size_t) channel];
    }

    // Every sample of one channel of buffer b over frames [begin, end) equals value.
    bool channelIs (int b, int channel, float value, int begin, int end) const
    {
        for (int f = begin; f < end; ++f)
            if (at (b, f, channel) != value)
                return false;

        return true;
    }

    std::vector<std::vector<float>> data;

private:
    std::vector<UInt32> channels;
    std::vector<uint64_t> storage;
};
