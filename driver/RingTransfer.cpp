// Moves frames between an I/O buffer and a device's ring. Device sample time t lives in
// ring frame t modulo kRingFrames; a range past the ring's end wraps in a second run.

#include "DriverState.h"

#include <cstring>

// Called with the slot's ioMutex held. A write overwrites (the server has already mixed
// every client); a read clears what it took, so each frame is heard once.
void RingTransfer (DeviceSlot* inSlot, UInt32 inFrames, Float32* ioBuffer, RingDirection inDirection,
                   Float64 inSampleTime)
{
    // Written so that a NaN or a time beyond 64 bits also moves nothing, rather than
    // reaching an undefined conversion.
    if (! (inSampleTime >= 0.0) || ! (inSampleTime < 18446744073709551616.0))
        return;
    if (inFrames == 0 || inSlot->ring == nullptr)
        return;

    const size_t channels = inSlot->channels.load (std::memory_order_relaxed);
    const UInt64 start = static_cast<UInt64> (inSampleTime);
    UInt32 done = 0;
    while (done < inFrames)
    {
        const UInt32 pos = static_cast<UInt32> ((start + done) % kRingFrames);
        UInt32 run = inFrames - done;
        if (run > kRingFrames - pos)
            run = kRingFrames - pos;
        Float32* ringFrames = inSlot->ring + static_cast<size_t> (pos) * channels;
        Float32* bufferFrames = ioBuffer + static_cast<size_t> (done) * channels;
        const size_t bytes = static_cast<size_t> (run) * channels * sizeof (Float32);
        if (inDirection == kRingWrite)
        {
            std::memcpy (ringFrames, bufferFrames, bytes);
        }
        else
        {
            std::memcpy (bufferFrames, ringFrames, bytes);
            std::memset (ringFrames, 0, bytes);
        }
        done += run;
    }
}
