/*
 * Answers property queries on the system object from the loaded drivers and the published devices.
 * systemHasProperty is the gate that the settable and set paths and the size query's fallback
 * consult first. Lists are rebuilt on every call, so a size read earlier can differ from what a
 * later get writes; writeList then copies only what fits. UID translation asks each driver in
 * turn, bundle-ID translation looks the driver up by name, and the run loop property holds and
 * reports only NULL.
 */
#include "SystemObject.h"

#include "DefaultDevices.h"
#include "DriverQueries.h"
#include "StringCopy.h"

#include <cstring>
#include <unistd.h>

namespace audioserver
{
namespace
{

// One entry per loaded driver, its plug-in object's client ID, in loadedDrivers order.
std::vector<AudioObjectID> plugInList()
{
    std::vector<AudioObjectID> result;
    for (Driver* driver : loadedDrivers())
        result.push_back(driver->plugInID);
    return result;
}

// Never fails: copies the whole IDs that fit and reports the bytes written. With 3 IDs and *ioSize
// 10, fit is 2 and *ioSize becomes 8; an empty list gives 0.
OSStatus writeList(const std::vector<AudioObjectID>& ids, UInt32* ioSize, void* outData)
{
    const size_t fit = std::min<size_t>(ids.size(), *ioSize / sizeof(AudioObjectID));
    std::memcpy(outData, ids.data(), fit * sizeof(AudioObjectID));
    *ioSize = UInt32(fit * sizeof(AudioObjectID));
    return 0;
}

// A single ID needs room for at least one AudioObjectID, else the size error.
OSStatus writeID(AudioObjectID id, UInt32* ioSize, void* outData)
{
    if (*ioSize < sizeof id)
        return kAudioHardwareBadPropertySizeError;
    std::memcpy(outData, &id, sizeof id);
    *ioSize = sizeof id;
    return 0;
}

// The CFString a qualifier holds, or null when it holds none.
CFStringRef qualifierString(UInt32 qualifierSize, const void* qualifier)
{
    // The qualifier carries a CFStringRef by value; a wrong size, a null pointer or an object that
    // is not a CFString gives null.
    if (qualifierSize != sizeof(CFStringRef) || qualifier == nullptr)
        return nullptr;
    CFStringRef string = nullptr;
    std::memcpy(&string, qualifier, sizeof string);
    return isString(string) ? string : nullptr;
}

// Asks each driver's plug-in object to translate the UID; the first nonzero answer wins and is
// mapped to a client ID. Drivers that fail or answer 0 are skipped, and none gives
// kAudioObjectUnknown.
AudioObjectID translateUID(CFStringRef uid)
{
    const AudioObjectPropertyAddress address { kAudioPlugInPropertyTranslateUIDToDevice,
                                               kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
    for (Driver* driver : loadedDrivers())
    {
        // Each driver gets its own copy, as it would across a process boundary.
        CFStringRef copy = copyString(uid);
        AudioObjectID found = 0;
        UInt32 size = 0;
        const OSStatus status = (*driver->ref)->GetPropertyData(driver->ref, kAudioObjectPlugInObject, getpid(),
                                                                &address, sizeof copy, &copy, sizeof found, &size,
                                                                &found);
        // Released whatever the driver answered; the copy is null only when uid was.
        if (copy != nullptr)
            CFRelease(copy);
        // The driver must report writing exactly one ID for its answer to count.
        if (status == 0 && size == sizeof found && found != 0)
            return toClientID(driver, found);
    }
    return kAudioObjectUnknown;
}

AudioObjectID translateBundleID(CFStringRef bundleID)
{
    // An unknown bundle identifier gives kAudioObjectUnknown.
    Driver* driver = findDriver(utf8(bundleID));
    return driver != nullptr ? driver->plugInID : kAudioObjectUnknown;
}

} // namespace

bool systemHasProperty(const AudioObjectPropertyAddress& address)
{
    switch (address.mSelector)
    {
        case kAudioObjectPropertyBaseClass:
        case kAudioObjectPropertyClass:
        case kAudioObjectPropertyOwnedObjects:
        case kAudioHardwarePropertyPlugInList:
        case kAudioHardwarePropertyDevices:
        case kAudioHardwarePropertyTranslateUIDToDevice:
        case kAudioHardwarePropertyTranslateBundleIDToPlugIn:
        case kAudioHardwarePropertyDefaultInputDevice:
        case kAudioHardwarePropertyDefaultOutputDevice:
        case kAudioHardwarePropertyDefaultSystemOutputDevice:
        case kAudioHardwarePropertyRunLoop:
            return true;
        default:
            return false;
    }
}

OSStatus systemIsPropertySettable(const AudioObjectPropertyAddress& address, Boolean* outIsSettable)
{
    if (! systemHasProperty(address))
        return kAudioHardwareUnknownPropertyError;
    *outIsSettable = isDefaultDeviceSelector(address.mSelector) || address.mSelector == kAudioHardwarePropertyRunLoop;
    return 0;
}

OSStatus systemSetPropertyData(const AudioObjectPropertyAddress& address, UInt32 size, const void* data)
{
    if (! systemHasProperty(address))
        return kAudioHardwareUnknownPropertyError;
    if (isDefaultDeviceSelector(address.mSelector))
        return setDefaultDevice(address.mSelector, size, data);
    if (address.mSelector == kAudioHardwarePropertyRunLoop)
    {
        if (size != sizeof(CFRunLoopRef))
            return kAudioHardwareBadPropertySizeError;
        // Notifications always come on the server's own thread: only that choice (NULL) is
        // accepted, since a run loop could not be served.
        CFRunLoopRef runLoop = nullptr;
        std::memcpy(&runLoop, data, sizeof runLoop);
        return runLoop == nullptr ? 0 : kAudioHardwareIllegalOperationError;
    }
    // Known but read-only properties end up here.
    return kAudioHardwareIllegalOperationError;
}

OSStatus systemGetPropertyDataSize(const AudioObjectPropertyAddress& address, UInt32* outSize)
{
    switch (address.mSelector)
    {
        case kAudioObjectPropertyOwnedObjects:
        case kAudioHardwarePropertyPlugInList:
            *outSize = UInt32(plugInList().size() * sizeof(AudioObjectID));
            return 0;
        case kAudioHardwarePropertyDevices:
            *outSize = UInt32(publishedDevices().size() * sizeof(AudioObjectID));
            return 0;
        case kAudioHardwarePropertyRunLoop:
            *outSize = sizeof(CFRunLoopRef);
            return 0;
        // Every other known selector answers a single 32-bit value: a class ID, a device or
        // plug-in ID.
        default:
            if (! systemHasProperty(address))
                return kAudioHardwareUnknownPropertyError;
            *outSize = sizeof(UInt32);
            return 0;
    }
}

OSStatus systemGetPropertyData(const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                               UInt32* ioSize, void* outData)
{
    // The cases here are exactly those systemHasProperty accepts, so the default rejects the rest.
    switch (address.mSelector)
    {
        case kAudioObjectPropertyBaseClass:
            return writeID(kAudioObjectClassID, ioSize, outData);
        case kAudioObjectPropertyClass:
            return writeID(kAudioSystemObjectClassID, ioSize, outData);
        case kAudioObjectPropertyOwnedObjects:
        case kAudioHardwarePropertyPlugInList:
            return writeList(plugInList(), ioSize, outData);
        case kAudioHardwarePropertyDevices:
            return writeList(publishedDevices(), ioSize, outData);
        case kAudioHardwarePropertyDefaultInputDevice:
        case kAudioHardwarePropertyDefaultOutputDevice:
        case kAudioHardwarePropertyDefaultSystemOutputDevice:
            return writeID(defaultDevice(address.mSelector), ioSize, outData);
        case kAudioHardwarePropertyRunLoop:
        {
            if (*ioSize < sizeof(CFRunLoopRef))
                return kAudioHardwareBadPropertySizeError;
            const CFRunLoopRef none = nullptr;
            std::memcpy(outData, &none, sizeof none);
            *ioSize = sizeof none;
            return 0;
        }
        case kAudioHardwarePropertyTranslateUIDToDevice:
        case kAudioHardwarePropertyTranslateBundleIDToPlugIn:
        {
            // A missing or wrongly sized qualifier is a size error, but one holding a non-string
            // passes and answers kAudioObjectUnknown.
            if (qualifierSize != sizeof(CFStringRef) || qualifier == nullptr)
                return kAudioHardwareBadPropertySizeError;
            CFStringRef text = qualifierString(qualifierSize, qualifier);
            AudioObjectID found = kAudioObjectUnknown;
            if (text != nullptr)
                found = address.mSelector == kAudioHardwarePropertyTranslateUIDToDevice ? translateUID(text)
                                                                                        : translateBundleID(text);
            return writeID(found, ioSize, outData);
        }
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

} // namespace audioserver
