// Properties of the plug-in object (ID 1), the owner of every device.

#include "DriverIdentity.h"
#include "DriverState.h"

#include <cstring>

// Listed through kAudioObjectPropertyCustomPropertyInfoList. Both entries carry CFString data and
// a zero qualifier type. The count 2 passed to WriteList in PlugIn_GetData must match this array's
// length.
static const AudioServerPlugInCustomPropertyInfo kCustomProperties[2] = {
    { kVantrelPropertyAddDevice, kAudioServerPlugInCustomPropertyDataTypeCFString, 0 },
    { kVantrelPropertyRemoveDevice, kAudioServerPlugInCustomPropertyDataTypeCFString, 0 },
};

// Fills outIDs, which must have room for kDeviceSlotCount IDs, with the device ID of each alive
// slot in slot order, and returns how many it wrote. Holding gStateMutex means the scan sees each
// slot as it was either before or after an add, renew or removal, never partway through one.
static UInt32 LiveDeviceIDs (AudioObjectID* outIDs)
{
    UInt32 count = 0;
    pthread_mutex_lock (&gStateMutex);
    for (UInt32 i = 0; i < kDeviceSlotCount; ++i)
        if (gDevices[i].alive.load (std::memory_order_relaxed) != 0)
            outIDs[count++] = gDevices[i].deviceID.load (std::memory_order_relaxed);
    pthread_mutex_unlock (&gStateMutex);
    return count;
}

// Only the selector is checked, and scope and element are ignored, so each of these properties
// exists on every scope and element.
bool PlugIn_HasProperty (const AudioObjectPropertyAddress* inAddress)
{
    switch (inAddress->mSelector)
    {
        case kAudioObjectPropertyBaseClass:
        case kAudioObjectPropertyClass:
        case kAudioObjectPropertyOwner:
        case kAudioObjectPropertyManufacturer:
        case kAudioObjectPropertyOwnedObjects:
        case kAudioPlugInPropertyDeviceList:
        case kAudioPlugInPropertyBoxList:
        case kAudioPlugInPropertyTranslateUIDToBox:
        case kAudioPlugInPropertyTranslateUIDToDevice:
        case kAudioPlugInPropertyResourceBundle:
        case kAudioObjectPropertyCustomPropertyInfoList:
        case kVantrelPropertyAddDevice:
        case kVantrelPropertyRemoveDevice:
            return true;
        default:
            return false;
    }
}

bool PlugIn_IsSettable (const AudioObjectPropertyAddress* inAddress)
{
    return inAddress->mSelector == kVantrelPropertyAddDevice || inAddress->mSelector == kVantrelPropertyRemoveDevice;
}

// Device-list sizes come from a fresh count, so a device added or removed between this call and
// PlugIn_GetData changes the answer, and WriteList then copies only what the caller's buffer
// holds. Example: the default device plus two named ones gives 3 × 4 = 12 bytes.
UInt32 PlugIn_DataSize (const AudioObjectPropertyAddress* inAddress)
{
    switch (inAddress->mSelector)
    {
        case kAudioObjectPropertyOwnedObjects:
        case kAudioPlugInPropertyDeviceList:
        {
            AudioObjectID ids[kDeviceSlotCount];
            return LiveDeviceIDs (ids) * sizeof (AudioObjectID);
        }
        case kAudioPlugInPropertyBoxList:
            return 0;
        case kAudioObjectPropertyCustomPropertyInfoList:
            return sizeof (kCustomProperties);
        case kAudioObjectPropertyManufacturer:
        case kAudioPlugInPropertyResourceBundle:
        case kVantrelPropertyAddDevice:
        case kVantrelPropertyRemoveDevice:
            return sizeof (CFStringRef);
        // Covers the class selectors, the owner and both UID translations, each a single 32-bit
        // value or object ID.
        default:
            return sizeof (UInt32);
    }
}

// The qualifier holds a CFString; anything else translates to no device.
static OSStatus TranslateUIDToDevice (UInt32 inQualifierSize, const void* inQualifier, UInt32 inDataSize,
                                      UInt32* outDataSize, void* outData)
{
    // The qualifier must be exactly one pointer wide and the output must fit one object ID;
    // otherwise the call returns a size error and writes nothing.
    if (inQualifierSize != sizeof (CFStringRef) || inQualifier == nullptr || inDataSize < sizeof (AudioObjectID))
        return kAudioHardwareBadPropertySizeError;
    *outDataSize = sizeof (AudioObjectID);

    CFStringRef uid = nullptr;
    // The pointer is copied out bytewise, so the qualifier buffer need not be aligned for a
    // pointer.
    std::memcpy (&uid, inQualifier, sizeof (uid));
    AudioObjectID deviceID = kAudioObjectUnknown;
    // The type check comes before FindByUID, which hands the value to CFStringCompare.
    if (uid != nullptr && CFGetTypeID (uid) == CFStringGetTypeID())
    {
        pthread_mutex_lock (&gStateMutex);
        const DeviceSlot* slot = FindByUID (uid);
        if (slot != nullptr)
            deviceID = slot->deviceID.load (std::memory_order_relaxed);
        pthread_mutex_unlock (&gStateMutex);
    }
    // An unknown or non-string UID still succeeds, with kAudioObjectUnknown as the answer.
    std::memcpy (outData, &deviceID, sizeof (deviceID));
    return 0;
}

OSStatus PlugIn_GetData (const AudioObjectPropertyAddress* inAddress, UInt32 inQualifierSize,
                         const void* inQualifier, UInt32 inDataSize, UInt32* outDataSize, void* outData)
{
    switch (inAddress->mSelector)
    {
        case kAudioObjectPropertyBaseClass:
            return WriteUInt32 (kAudioObjectClassID, inDataSize, outDataSize, outData);
        case kAudioObjectPropertyClass:
            return WriteUInt32 (kAudioPlugInClassID, inDataSize, outDataSize, outData);
        case kAudioObjectPropertyOwner:
            return WriteUInt32 (kAudioObjectUnknown, inDataSize, outDataSize, outData);
        case kAudioObjectPropertyManufacturer:
            return WriteString (CFSTR (VANTREL_DRIVER_MANUFACTURER), inDataSize, outDataSize, outData);
        case kAudioObjectPropertyOwnedObjects:
        case kAudioPlugInPropertyDeviceList:
        {
            AudioObjectID ids[kDeviceSlotCount];
            const UInt32 count = LiveDeviceIDs (ids);
            return WriteList (ids, sizeof (AudioObjectID), count, inDataSize, outDataSize, outData);
        }
        // The plug-in has no boxes, so this returns zero bytes and success, matching
        // PlugIn_DataSize.
        case kAudioPlugInPropertyBoxList:
            *outDataSize = 0;
            return 0;
        case kAudioPlugInPropertyTranslateUIDToBox:
            return WriteUInt32 (kAudioObjectUnknown, inDataSize, outDataSize, outData);
        case kAudioPlugInPropertyTranslateUIDToDevice:
            return TranslateUIDToDevice (inQualifierSize, inQualifier, inDataSize, outDataSize, outData);
        case kAudioObjectPropertyCustomPropertyInfoList:
            // 2 is the entry count of kCustomProperties.
            return WriteList (kCustomProperties, sizeof (AudioServerPlugInCustomPropertyInfo), 2, inDataSize,
                              outDataSize, outData);
        case kAudioPlugInPropertyResourceBundle:
        case kVantrelPropertyAddDevice:
        case kVantrelPropertyRemoveDevice:
            // Reading either custom property returns an empty string, because nothing sent to them
            // is stored on the plug-in object.
            return WriteString (CFSTR (""), inDataSize, outDataSize, outData);
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

// The size and the selector are checked before the data is read as a CFString pointer:
// a client's 8 bytes for some other property are never dereferenced. The string stays
// the caller's; the driver keeps copies of what it stores.
OSStatus PlugIn_SetData (const AudioObjectPropertyAddress* inAddress, UInt32 inDataSize, const void* inData)
{
    if (inDataSize != sizeof (CFStringRef))
        return kAudioHardwareBadPropertySizeError;
    const AudioObjectPropertySelector selector = inAddress->mSelector;
    if (selector != kVantrelPropertyAddDevice && selector != kVantrelPropertyRemoveDevice)
        return kAudioHardwareUnknownPropertyError;

    CFStringRef value = nullptr;
    std::memcpy (&value, inData, sizeof (value));
    if (value == nullptr || CFGetTypeID (value) != CFStringGetTypeID())
        return kAudioHardwareIllegalOperationError;
    // Requests that arrive before initialisation has completed are refused.
    if (! gInitialized.load (std::memory_order_acquire))
        return kAudioHardwareIllegalOperationError;

    if (selector == kVantrelPropertyRemoveDevice)
    {
        // Always reports success, because RemoveDevice ignores an unknown UID and the default
        // device without telling the caller.
        RemoveDevice (value);
        return 0;
    }
    // A parse failure, a full table, spent object IDs and a failed allocation all come back as
    // kAudioHardwareIllegalOperationError.
    return AddOrRenewDevice (value);
}
