// Object lookup over the fixed device table: a linear scan of the 33 slots.

#include "DriverState.h"

// Runs without gStateMutex: the acquire-load of alive pairs with PublishSlot's
// release-store, so the IDs read after it are the published ones.
DeviceSlot* FindObject (AudioObjectID inObjectID, ObjectKind* outKind)
{
    *outKind = kObjectNone;
    if (inObjectID == kAudioObjectUnknown || inObjectID == kAudioObjectPlugInObject)
        return nullptr;
    for (UInt32 i = 0; i < kDeviceSlotCount; ++i)
    {
        DeviceSlot* slot = &gDevices[i];
        if (slot->alive.load (std::memory_order_acquire) == 0)
            continue;
        if (slot->deviceID.load (std::memory_order_relaxed) == inObjectID)
            *outKind = kObjectDevice;
        else if (slot->inputStreamID.load (std::memory_order_relaxed) == inObjectID)
            *outKind = kObjectInputStream;
        else if (slot->outputStreamID.load (std::memory_order_relaxed) == inObjectID)
            *outKind = kObjectOutputStream;
        else
            continue;
        return slot;
    }
    return nullptr;
}

DeviceSlot* FindByUID (CFStringRef inUID)
{
    if (inUID == nullptr)
        return nullptr;
    for (UInt32 i = 0; i < kDeviceSlotCount; ++i)
    {
        DeviceSlot* slot = &gDevices[i];
        if (slot->alive.load (std::memory_order_acquire) == 0 || slot->uid == nullptr)
            continue;
        if (CFStringCompare (slot->uid, inUID, 0) == kCFCompareEqualTo)
            return slot;
    }
    return nullptr;
}
