// Start and stop counting and the zero-timestamp clock.

#include "DriverState.h"

#include <mach/mach_time.h>

#include <cstring>

OSStatus AS_StartIO (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32)
{
    if (! IsDriverRef (inDriver))
        return kAudioHardwareBadObjectError;

    pthread_mutex_lock (&gStateMutex);
    ObjectKind kind = kObjectNone;
    DeviceSlot* slot = FindObject (inDeviceObjectID, &kind);
    OSStatus status = 0;
    if (kind != kObjectDevice)
        status = kAudioHardwareBadObjectError;
    else if (slot->ioRunCount == 0xFFFFFFFFu)
        status = kAudioHardwareIllegalOperationError;
    else
    {
        // The first start anchors the clock and clears what an earlier run left behind.
        if (slot->ioRunCount == 0)
        {
            pthread_mutex_lock (&slot->ioMutex);
            slot->periodCount = 0;
            slot->anchorHostTime = mach_absolute_time();
            if (slot->ring != nullptr)
                std::memset (slot->ring, 0,
                             sizeof (Float32) * kRingFrames * slot->channels.load (std::memory_order_relaxed));
            pthread_mutex_unlock (&slot->ioMutex);
        }
        ++slot->ioRunCount;
    }
    pthread_mutex_unlock (&gStateMutex);
    return status;
}

// Counts retired devices down too, so a client stopping a device that just went away
// leaves no stale count behind.
OSStatus AS_StopIO (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32)
{
    if (! IsDriverRef (inDriver))
        return kAudioHardwareBadObjectError;

    pthread_mutex_lock (&gStateMutex);
    for (UInt32 i = 0; i < kDeviceSlotCount; ++i)
    {
        DeviceSlot* slot = &gDevices[i];
        if (slot->used != 0 && slot->deviceID.load (std::memory_order_relaxed) == inDeviceObjectID
            && slot->ioRunCount > 0)
            --slot->ioRunCount;
    }
    pthread_mutex_unlock (&gStateMutex);
    return 0;
}

// Advances at most one period per call and never catches up, so the server sees a
// steady sequence of zero timestamps one ring length apart.
OSStatus AS_GetZeroTimeStamp (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32,
                              Float64* outSampleTime, UInt64* outHostTime, UInt64* outSeed)
{
    if (! IsDriverRef (inDriver))
        return kAudioHardwareBadObjectError;
    ObjectKind kind = kObjectNone;
    DeviceSlot* slot = FindObject (inDeviceObjectID, &kind);
    if (kind != kObjectDevice)
        return kAudioHardwareBadObjectError;

    pthread_mutex_lock (&slot->ioMutex);
    const UInt64 now = mach_absolute_time();
    const Float64 period = slot->hostTicksPerFrame * kRingFrames;
    const UInt64 n = slot->periodCount;
    const Float64 next = static_cast<Float64> (n + 1) * period;
    const Float64 elapsed = static_cast<Float64> (now - slot->anchorHostTime);
    UInt64 reported = n;
    Float64 offset = static_cast<Float64> (n) * period;
    if (elapsed >= next)
    {
        slot->periodCount = n + 1;
        reported = n + 1;
        offset = next;
    }
    *outSampleTime = static_cast<Float64> (reported) * kRingFrames;
    *outHostTime = slot->anchorHostTime + static_cast<UInt64> (offset);
    *outSeed = 1;
    pthread_mutex_unlock (&slot->ioMutex);
    return 0;
}
