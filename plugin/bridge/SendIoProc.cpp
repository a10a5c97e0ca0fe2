#include "bridge/DeviceBridge.h"

#if ! VANTREL_RETURN

 #include "bridge/SendMix.h"

 #include <algorithm>
 #include <cstring>
 #include <iterator>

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
    - Nothing is allocated: the bridge's scratch (24 x 2048 floats) receives the pulls, side by
      side for as many clients as fit, so a cycle is processed in chunks of at most 2048 frames;
      the mix works on the stack.
*/
static constexpr uint32_t kMaxDeviceChannels = 24;

// Frames mixed at a time: a tile of the 24-channel output and of the scratch channels it reads
// (12 KB each) stay in the first-level cache while a batch of clients adds into it.
static constexpr int kMixTile = 128;

namespace
{
// A client's slots that add into one output buffer during one chunk, at most one per device
// channel: slots routed to the same channel go to successive layers of that buffer, in slot
// order, so each sample receives its additions in the order of the slots. A batch of clients has
// at most one layer per scratch channel it pulled into.
struct Layer
{
    UInt32 buffer;
    float* out;                                // the buffer's first frame of this chunk
    int count;                                 // frames of this chunk that the buffer holds
    const float* in[SendMix::kMaxLanes];       // per channel of the buffer, the scratch channel added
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

        // Clients are taken in batches whose pulls fit in the scratch side by side, and each batch
        // is mixed a tile of frames at a time, so the tile of the output stays in the cache while
        // every client of the batch adds into it, rather than each client walking the whole chunk.
        // Within a tile the layers run in client order, then slot order, as the plain loop adds.
        auto next = bridge.clients.begin();
        const auto end = bridge.clients.end();

        while (next != end)
        {
            Layer layers[kScratchChannels];
            int numLayers = 0;
            int used = 0;

            for (; next != end; ++next)
            {
                auto* client = *next;
                const int numChannels = client->fifo.numChannels;

                if (used > 0 && used + numChannels > kScratchChannels)
                    break;

                float* const* pulled = bridge.scratchChannels + used;
                client->fifo.pull (pulled, numChannels, len);
                used += numChannels;
                const int firstLayer = numLayers;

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

                    // This client's layers of the buffer taking channel dst come first, so the
                    // first free one is after all of them.
                    int l = firstLayer;
                    while (l < numLayers && (layers[l].buffer != b || layers[l].in[dst] != nullptr))
                        ++l;

                    if (l == numLayers)
                    {
                        auto& layer = layers[numLayers++];
                        layer.buffer = b;
                        layer.out = static_cast<float*> (buffers[b].mData) + (size_t) offset * stride;
                        layer.count = count;
                        std::fill (std::begin (layer.in), std::end (layer.in), nullptr);
                    }

                    layers[l].in[dst] = pulled[src];
                }
            }

            for (int from = 0; from < len; from += kMixTile)
            {
                for (int l = 0; l < numLayers; ++l)
                {
                    const int to = std::min (from + kMixTile, layers[l].count);
                    if (to > from)
                        SendMix::addLayer (layers[l].out, buffers[layers[l].buffer].mNumberChannels, from, to,
                                           layers[l].in);
                }
            }
        }
    }

    return 0;
}

#endif
