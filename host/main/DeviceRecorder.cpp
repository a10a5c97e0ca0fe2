#include "DeviceRecorder.h"

#include <mach/mach_time.h>

#include <algorithm>

DeviceRecorder::DeviceRecorder(AudioObjectID device, int numChannels, int64_t capacityFrames, FifoMeter* fifoMeter,
                               uint64_t clockOrigin)
    : deviceClient(device), channels(numChannels), capacity(capacityFrames), meter(fifoMeter), origin(clockOrigin),
      samples(size_t(capacityFrames) * size_t(numChannels), 0.0f)
{
}

OSStatus DeviceRecorder::ioProc(AudioObjectID, const AudioTimeStamp* now, const AudioBufferList* input,
                                const AudioTimeStamp* inputTime, AudioBufferList*, const AudioTimeStamp*,
                                void* clientData)
{
    auto& r = *static_cast<DeviceRecorder*>(clientData);
    if (input == nullptr || input->mNumberBuffers == 0 || input->mBuffers[0].mData == nullptr
        || input->mBuffers[0].mNumberChannels == 0)
        return 0;

    const AudioBuffer& buffer = input->mBuffers[0];
    const auto* in = static_cast<const float*>(buffer.mData);
    const int deviceChannels = int(buffer.mNumberChannels);
    const int64_t frames = int64_t(buffer.mDataByteSize / (sizeof(float) * buffer.mNumberChannels));
    const int used = std::min(r.channels, deviceChannels);
    // The cycle is due at its current sample time's host time.
    if (now != nullptr)
        r.wake.record(now->mHostTime, int64_t(mach_absolute_time()) - int64_t(now->mHostTime));

    const int64_t stored = r.storedFrames.load(std::memory_order_relaxed);
    // The input's frames stand at the input time stamp: when they passed through the device.
    if (inputTime != nullptr && stored < r.capacity)
        r.clock.note(stored, *inputTime);
    const int64_t take = std::min(frames, r.capacity - stored);
    for (int64_t i = 0; i < take; ++i)
        for (int c = 0; c < used; ++c)
            r.samples[size_t(stored + i) * size_t(r.channels) + size_t(c)] = in[i * deviceChannels + c];
    r.storedFrames.store(stored + take, std::memory_order_release);

    r.deviceFrames += frames;
    // The cycle's moment: its own time stamp, the same for the bridge's pull before this call.
    // What the bridge pulled went to the output two cycles ahead of this input, where this
    // client reads it back (the server's cycle reads input [N - B, N), writes [N + B, N + 2B)).
    if (r.meter != nullptr)
    {
        const uint64_t at = now != nullptr ? now->mHostTime : mach_absolute_time();
        r.meter->sample(r.deviceFrames, (double(at) - double(r.origin)) * 1e-9, stored + 2 * frames);
    }
    return 0;
}

WavData DeviceRecorder::take(double rate)
{
    WavData data;
    data.sampleRate = rate;
    data.channels = channels;
    data.samples.assign(samples.begin(), samples.begin() + frames() * channels);
    return data;
}
