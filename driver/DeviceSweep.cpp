// The lease sweep on gQueue and the device-list notification it shares with the
// property sets.

#include "DriverState.h"

#include <mach/mach_time.h>

// Every kSweepSeconds: retires named devices whose lease ran out, and frees slots that
// were retired more than kFreeDelaySeconds ago. Slot 0 is never swept.
void SweepDevices (void*)
{
    const UInt64 now = mach_absolute_time();
    bool retired = false;

    pthread_mutex_lock (&gStateMutex);
    for (UInt32 i = 1; i < kDeviceSlotCount; ++i)
    {
        DeviceSlot* slot = &gDevices[i];
        if (slot->alive.load (std::memory_order_relaxed) != 0)
        {
            if (slot->leaseExpiry != 0 && now > slot->leaseExpiry)
            {
                RetireSlot (slot, mach_absolute_time());
                retired = true;
            }
        }
        else if (slot->used != 0 && now > slot->freeAfter)
        {
            FreeSlot (slot);
        }
    }
    pthread_mutex_unlock (&gStateMutex);

    if (retired)
        NotifyDeviceListChanged();
}

static void DeliverDeviceListChanged (void*)
{
    if (gHost == nullptr)
        return;
    const AudioObjectPropertyAddress addresses[2] = {
        { kAudioPlugInPropertyDeviceList, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain },
        { kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain },
    };
    (void) gHost->PropertiesChanged (gHost, kAudioObjectPlugInObject, 2, addresses);
}

// Queued, so that notifications reach the server in order, never under a lock, and
// never overlapping a sweep.
void NotifyDeviceListChanged (void)
{
    dispatch_async_f (gQueue, nullptr, DeliverDeviceListChanged);
}
