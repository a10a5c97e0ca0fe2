#include "bridge/DeviceBridge.h"

#if VANTREL_RETURN

 #include <algorithm>
 #include <cstring>

//==============================================================================
/*  The Return flavour's device I/O callback: fills every registered client's FIFO from the
    device's input. The output buffers are never written; the bridge switched the device's
    output streams off for this callback.

    Runs on the device's I/O thread, one cycle at a time per device, and never waits:
    - DeviceBridge::lock is only try-locked. When taken it is held for the whole cycle, so
      DeviceBridge::remove (which takes it) returns only after the last cycle that could push into
      the removed client; the lock also orders the clients list and each FIFO's reset before use.
      When busy, this cycle's input is dropped for every client; their readers absorb the gap.
    - This callback is the only writer of each client's FIFO (the render thread is the reader).
    - route is loaded relaxed: each entry is an independent value, and a change only needs to
      take effect on some later chunk. source plays no part in Return.
    - Nothing is allocated: each client's channels are gathered into the bridge's scratch
      (24 x 2048 floats) and pushed from there, so a cycle goes in chunks of at most 2048 frames.
*/
static constexpr uint32_t kMaxDeviceChannels = 24;

namespace
{
struct TryLock
{
    explicit TryLock (pthread_mutex_t& m) : mutex (m), locked (pthread_mutex_trylock (&m) == 0) {}

    ~TryLock()
    {
        if (locked)
            pthread_mutex_unlock (&mutex);
    }

    pthread_mutex_t& mutex;
    const bool locked;
};

// Copies device input channel `channel` over frames [offset, offset + len) into dest, or
// silence when the channel is off, beyond 23 or not on the device.
void gatherChannel (const AudioBufferList& input, uint32_t channel, int offset, int len, float* dest) noexcept
{
    const auto numBuffers = input.mNumberBuffers;
    const AudioBuffer* const buffers = input.mBuffers;
    UInt32 b = 0;

    if (channel < kMaxDeviceChannels)
    {
        while (b < numBuffers && channel >= buffers[b].mNumberChannels)
        {
            channel -= buffers[b].mNumberChannels;
            ++b;
        }
    }

    if (channel >= kMaxDeviceChannels || b == numBuffers || buffers[b].mData == nullptr)
    {
        std::fill (dest, dest + len, 0.0f);
        return;
    }

    // Each buffer is read only as far as its own size reaches; what lies beyond is silence.
    const auto stride = (size_t) buffers[b].mNumberChannels;
    const auto bufferFrames = (int) (buffers[b].mDataByteSize / (sizeof (float) * stride));
    const int count = std::clamp (bufferFrames - offset, 0, len);
    const float* in = static_cast<const float*> (buffers[b].mData) + (size_t) offset * stride + channel;

    for (int i = 0; i < count; ++i)
        dest[i] = in[(size_t) i * stride];

    std::fill (dest + count, dest + len, 0.0f);
}
} // namespace

OSStatus DeviceBridge::ioProc (AudioObjectID,
                               const AudioTimeStamp*,
                               const AudioBufferList* inputData,
                               const AudioTimeStamp*,
                               AudioBufferList*,
                               const AudioTimeStamp*,
                               void* clientData)
{
    auto& bridge = *static_cast<DeviceBridge*> (clientData);
    const TryLock guard (bridge.lock);

    if (inputData == nullptr || ! guard.locked || inputData->mNumberBuffers == 0)
        return 0;

    // The cycle's length, from the first buffer that has channels.
    int frames = 0;

    for (UInt32 b = 0; b < inputData->mNumberBuffers; ++b)
    {
        const auto& buffer = inputData->mBuffers[b];

        if (buffer.mNumberChannels > 0)
        {
            frames = (int) (buffer.mDataByteSize / (sizeof (float) * buffer.mNumberChannels));
            break;
        }
    }

    if (frames < 1 || bridge.clients.isEmpty())
        return 0;

    for (int offset = 0; offset < frames; offset += kScratchFrames)
    {
        const int len = std::min (frames - offset, kScratchFrames);

        for (auto* client : bridge.clients)
        {
            const int numChannels = std::min ((int) client->fifo.numChannels, (int) BridgeClient::kNumSlots);

            for (int j = 0; j < numChannels; ++j)
                gatherChannel (*inputData,
                               (uint32_t) client->route[j].load (std::memory_order_relaxed),
                               offset,
                               len,
                               bridge.scratchChannels[j]);

            client->fifo.push (bridge.scratchChannels, numChannels, len);
        }
    }

    return 0;
}

#endif
