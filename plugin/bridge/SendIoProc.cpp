#include "bridge/DeviceBridge.h"

#if ! VANTREL_RETURN

 #include <algorithm>
 #include <cstring>

//==============================================================================
/*  The Send flavour's device I/O callback: mixes every registered client's FIFO into the
    device's output buffers.

    Runs on the device's I/O thread, one cycle at a time per device, and never waits:
    - DeviceBridge::lock is only try-locked. When taken it is held for the whole cycle, so
      DeviceBridge::remove (which takes it) returns only after the last cycle that could read the
      removed client; the lock also orders the clients list and each FIFO's reset before use.
      When busy, the cycle plays silence and reads no FIFO; the FIFO controller absorbs the extra
      fill.
    - This callback is the only reader of each client's FIFO (the render thread is the writer).
    - route and source are loaded relaxed: each entry is an independent value, and a change only
      needs to take effect on some later chunk.
    - Nothing is allocated: the bridge's scratch (24 x 2048 floats) receives each pull, so a cycle
      is processed in chunks of at most 2048 frames.
*/
static constexpr uint32_t kMaxDeviceChannels = 24;

namespace
{
// Where one routed slot of a client adds into the output during one chunk.
struct SlotMix
{
    float* out;         // the device channel's first sample of this chunk
    const float* in;    // the FIFO channel the slot takes, in the bridge's scratch
    size_t stride;      // channels of the buffer holding the device channel
    int count;          // frames of this chunk that the buffer holds
};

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
} // namespace

OSStatus DeviceBridge::ioProc (AudioObjectID,
                               const AudioTimeStamp*,
                               const AudioBufferList*,
                               const AudioTimeStamp*,
                               AudioBufferList* outputData,
                               const AudioTimeStamp*,
                               void* clientData)
{
    auto& bridge = *static_cast<DeviceBridge*> (clientData);
    const TryLock guard (bridge.lock);

    if (outputData == nullptr || outputData->mNumberBuffers == 0)
        return 0;

    const auto numBuffers = outputData->mNumberBuffers;
    AudioBuffer* const buffers = outputData->mBuffers;

    for (UInt32 b = 0; b < numBuffers; ++b)
        if (buffers[b].mData != nullptr)
            std::memset (buffers[b].mData, 0, buffers[b].mDataByteSize);

    if (! guard.locked)
        return 0;

    // The cycle's length, from the first buffer that has channels.
    int frames = 0;

    for (UInt32 b = 0; b < numBuffers; ++b)
    {
        if (buffers[b].mNumberChannels > 0)
        {
            frames = (int) (buffers[b].mDataByteSize / (sizeof (float) * buffers[b].mNumberChannels));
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
            const int numChannels = client->fifo.numChannels;
            client->fifo.pull (bridge.scratchChannels, numChannels, len);

            SlotMix slots[BridgeClient::kNumSlots];
            int numSlots = 0;
            int common = len;

            for (int k = 0; k < std::min (numChannels, BridgeClient::kNumSlots); ++k)
            {
                // Taken as unsigned, so "off" (-1) fails both tests.
                auto dst = (uint32_t) client->route[k].load (std::memory_order_relaxed);
                const auto src = (uint32_t) client->source[k].load (std::memory_order_relaxed);

                if (dst >= kMaxDeviceChannels || src >= (uint32_t) numChannels)
                    continue;

                UInt32 b = 0;

                while (b < numBuffers && dst >= buffers[b].mNumberChannels)
                {
                    dst -= buffers[b].mNumberChannels;
                    ++b;
                }

                if (b == numBuffers || buffers[b].mData == nullptr)
                    continue;

                // Each buffer is written only as far as its own size reaches.
                const auto stride = (size_t) buffers[b].mNumberChannels;
                const auto bufferFrames = (int) (buffers[b].mDataByteSize / (sizeof (float) * stride));
                const int count = std::clamp (bufferFrames - offset, 0, len);

                if (count == 0)
                    continue;

                slots[numSlots++] = { static_cast<float*> (buffers[b].mData) + (size_t) offset * stride + dst,
                                      bridge.scratchChannels[src], stride, count };
                common = std::min (common, count);
            }

            // Frame by frame across the slots, so the output is walked once per client rather
            // than once per slot; every sample still receives its additions in slot order.
            for (int i = 0; i < common; ++i)
                for (int s = 0; s < numSlots; ++s)
                    slots[s].out[(size_t) i * slots[s].stride] += slots[s].in[i];

            // What is left of the buffers that are longer than the shortest one.
            for (int s = 0; s < numSlots; ++s)
                for (int i = common; i < slots[s].count; ++i)
                    slots[s].out[(size_t) i * slots[s].stride] += slots[s].in[i];
        }
    }

    return 0;
}

#endif
