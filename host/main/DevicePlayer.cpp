/*
 * Plays a SignalSource into a device's first output buffer from the I/O callback. played counts
 * device frames, and subtracting lead gives the signal frame, which is negative during the lead.
 * Each cycle also records how late the callback woke against its time stamp and notes which frame
 * the output time stamp stands for. When a fifo and a log are given, it also logs how far the
 * fifo's write position moved against the cycle's input sample time.
 */
#include "DevicePlayer.h"

#include <mach/mach_time.h>

#include <algorithm>
#include <cmath>

DevicePlayer::DevicePlayer(AudioObjectID device, const SignalSource& source, int64_t leadFrames,
                           uint64_t clockOrigin, const DriftFifo* watched, WriterLog* log)
    : deviceClient(device), signal(source), lead(leadFrames), origin(clockOrigin), fifo(watched), writes(log)
{
}

int64_t DevicePlayer::signalFramesPlayed() const
{
    // Clamped to [0, frames()]. For example, lead 480 and played 1000 give 520; during the lead
    // the result is 0, and after the end it stays at the signal's length.
    return std::clamp<int64_t>(played.load(std::memory_order_relaxed) - lead, 0, signal.frames());
}

OSStatus DevicePlayer::ioProc(AudioObjectID, const AudioTimeStamp* now, const AudioBufferList*,
                              const AudioTimeStamp* inputTime, AudioBufferList* output, const AudioTimeStamp* outputTime,
                              void* clientData)
{
    auto& p = *static_cast<DevicePlayer*>(clientData);
    if (output == nullptr || output->mNumberBuffers == 0 || output->mBuffers[0].mData == nullptr
        || output->mBuffers[0].mNumberChannels == 0)
        return 0;

    AudioBuffer& buffer = output->mBuffers[0];
    auto* out = static_cast<float*>(buffer.mData);
    const int deviceChannels = int(buffer.mNumberChannels);
    // For example, 4096 bytes of 2-channel float give 512 frames.
    const int64_t frames = int64_t(buffer.mDataByteSize / (sizeof(float) * buffer.mNumberChannels));
    // Device channels beyond the signal's count are not written; signal channels beyond the
    // device's count are dropped.
    const int used = std::min(p.signal.channels(), deviceChannels);
    // The cycle is due at its current sample time's host time.
    if (now != nullptr)
        p.wake.record(now->mHostTime, int64_t(mach_absolute_time()) - int64_t(now->mHostTime));

    const int64_t first = p.played.load(std::memory_order_relaxed) - p.lead;
    // The output's frames stand at the output time stamp: when they pass through the device.
    if (outputTime != nullptr)
        p.clock.note(first + p.lead, *outputTime);
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < used; ++c)
            out[i * deviceChannels + c] = p.signal.at(c, first + i);
    // Advanced by the whole buffer after it is filled, whatever number of channels was written.
    p.played.store(first + p.lead + frames, std::memory_order_relaxed);

    // The bridge has pushed this cycle's input, frames [input, input + frames) of sample time.
    if (p.fifo != nullptr && p.writes != nullptr && inputTime != nullptr)
    {
        const int64_t written = p.fifo->writePos.load(std::memory_order_acquire);
        // On the first cycle there is no earlier position, so the previous position is taken as
        // one cycle's frames before the current one.
        const int64_t before = p.lastWritten >= 0 ? p.lastWritten : written - frames;
        p.writes->note(before, written, int64_t(std::llround(inputTime->mSampleTime)), frames);
        p.lastWritten = written;
    }
    return 0;
}
