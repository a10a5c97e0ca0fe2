// Core Audio's property calls. The system object is the server's own; every other object is a
// driver's: its ID is translated to the driver's, CFStrings crossing the call are copied as
// marshalling between processes would copy them, and object IDs in results are translated back.
#include "DeviceProperties.h"
#include "Server.h"
#include "StreamUsage.h"
#include "StringCopy.h"
#include "SystemObject.h"

#include <cstring>
#include <unistd.h>

namespace audioserver
{
namespace
{

// One driver object that a client call is aimed at: its driver, its ID in that driver's numbering,
// and the client ID it was named by.
struct Target
{
    Driver* driver = nullptr;
    AudioObjectID id = 0;
    AudioObjectID clientID = 0;

    // ref points to a pointer to the function table, and ref itself is passed back as the first
    // argument of each driver call.
    AudioServerPlugInDriverInterface* table() const { return *driver->ref; }
};

// Records the client ID even when translation fails; false when the registry never handed out this
// ID.
bool resolve(AudioObjectID clientID, Target& target)
{
    target.clientID = clientID;
    return toDriverID(clientID, target.driver, target.id);
}

// Properties whose value is one object ID or a list of them.
bool carriesObjectIDs(AudioObjectPropertySelector selector)
{
    // translateResult rewrites each AudioObjectID-sized word of these results from the driver's
    // numbering into client IDs.
    switch (selector)
    {
        case kAudioObjectPropertyOwner:
        case kAudioObjectPropertyOwnedObjects:
        case kAudioObjectPropertyControlList:
        case kAudioPlugInPropertyDeviceList:
        case kAudioPlugInPropertyBoxList:
        case kAudioPlugInPropertyClockDeviceList:
        case kAudioPlugInPropertyTranslateUIDToDevice:
        case kAudioPlugInPropertyTranslateUIDToBox:
        case kAudioPlugInPropertyTranslateUIDToClockDevice:
        case kAudioDevicePropertyStreams:
        case kAudioDevicePropertyRelatedDevices:
            return true;
        default:
            return false;
    }
}

bool standardStringProperty(AudioObjectPropertySelector selector)
{
    switch (selector)
    {
        case kAudioObjectPropertyName:
        case kAudioObjectPropertyModelName:
        case kAudioObjectPropertyManufacturer:
        case kAudioObjectPropertyElementName:
        case kAudioObjectPropertyElementCategoryName:
        case kAudioObjectPropertyElementNumberName:
        case kAudioObjectPropertySerialNumber:
        case kAudioObjectPropertyFirmwareVersion:
        case kAudioPlugInPropertyBundleID:
        case kAudioPlugInPropertyResourceBundle:
        case kAudioDevicePropertyDeviceUID:
        case kAudioDevicePropertyModelUID:
        case kAudioDevicePropertyConfigurationApplication:
            return true;
        default:
            return false;
    }
}

bool standardStringQualifier(AudioObjectPropertySelector selector)
{
    // The UID-translation selectors take a UID string as qualifier and return an object ID.
    return selector == kAudioPlugInPropertyTranslateUIDToDevice || selector == kAudioPlugInPropertyTranslateUIDToBox
           || selector == kAudioPlugInPropertyTranslateUIDToClockDevice;
}

// How a custom property of the object types its value and qualifier, from its custom-property
// list. False when it is not listed.
bool customTypes(const Target& target, AudioObjectPropertySelector selector, UInt32& dataType, UInt32& qualifierType)
{
    const AudioObjectPropertyAddress list { kAudioObjectPropertyCustomPropertyInfoList, kAudioObjectPropertyScopeGlobal,
                                            kAudioObjectPropertyElementMain };
    // The list is never described by itself, so its own selector answers false without asking the
    // driver.
    if (selector == kAudioObjectPropertyCustomPropertyInfoList
        || ! target.table()->HasProperty(target.driver->ref, target.id, getpid(), &list))
        return false;
    UInt32 size = 0;
    if (target.table()->GetPropertyDataSize(target.driver->ref, target.id, getpid(), &list, 0, nullptr, &size) != 0)
        return false;
    // Sized from the byte count the driver reports; a size below one entry leaves the vector empty
    // and the selector counts as not listed.
    std::vector<AudioServerPlugInCustomPropertyInfo> infos(size / sizeof(AudioServerPlugInCustomPropertyInfo));
    UInt32 got = 0;
    if (infos.empty()
        || target.table()->GetPropertyData(target.driver->ref, target.id, getpid(), &list, 0, nullptr, size, &got,
                                           infos.data())
               != 0)
        return false;
    // The driver may write fewer bytes than it first reported, so only the entries it filled are
    // searched.
    infos.resize(got / sizeof(AudioServerPlugInCustomPropertyInfo));
    for (auto& info : infos)
    {
        if (info.mSelector == selector)
        {
            dataType = info.mPropertyDataType;
            qualifierType = info.mQualifierDataType;
            return true;
        }
    }
    return false;
}

struct StringTypes
{
    bool data = false;
    bool qualifier = false;
};

StringTypes stringTypes(const Target& target, AudioObjectPropertySelector selector)
{
    // Standard typings win; the driver's list is consulted only when neither the value nor the
    // qualifier is a known string, at a cost of up to three driver calls per property access.
    StringTypes types { standardStringProperty(selector), standardStringQualifier(selector) };
    UInt32 dataType = 0, qualifierType = 0;
    if (! types.data && ! types.qualifier && customTypes(target, selector, dataType, qualifierType))
    {
        types.data = dataType == kAudioServerPlugInCustomPropertyDataTypeCFString;
        types.qualifier = qualifierType == kAudioServerPlugInCustomPropertyDataTypeCFString;
    }
    return types;
}

// A CFString argument as the driver receives it: a copy of the caller's string, released after
// the call. Anything else is passed on as it is.
class MarshalledArgument
{
public:
    // pointer starts as the caller's data, so anything else passes through untouched; only a
    // pointer-sized argument that holds a CFString is swapped for a pointer to a fresh copy.
    MarshalledArgument(bool isStringType, UInt32 size, const void* data) : pointer(data)
    {
        if (! isStringType || size != sizeof(CFTypeRef) || data == nullptr)
            return;
        CFTypeRef value = nullptr;
        std::memcpy(&value, data, sizeof value);
        if (! isString(value))
            return;
        copy = copyString(static_cast<CFStringRef>(value));
        // The driver receives the address of the member copy, so this object must stay alive until
        // the driver call returns; the callers keep it as a local declared before the call.
        pointer = &copy;
    }
    // Releases only the copy after the driver call; the caller's own string is left alone.
    ~MarshalledArgument()
    {
        if (copy != nullptr)
            CFRelease(copy);
    }
    // Copying is deleted because a copy would keep pointing at the other object's member and both
    // would release the same string.
    MarshalledArgument(const MarshalledArgument&) = delete;
    MarshalledArgument& operator=(const MarshalledArgument&) = delete;

    const void* data() const { return pointer; }

private:
    CFStringRef copy = nullptr;
    const void* pointer;
};

// Translates a driver's result in place into what the client sees.
void translateResult(const Target& target, AudioObjectPropertySelector selector, bool isStringType, UInt32 size,
                     void* data)
{
    if (carriesObjectIDs(selector))
    {
        auto* ids = static_cast<char*>(data);
        // A device list of three driver IDs in 12 bytes becomes three client IDs; a trailing
        // partial word is left as the driver wrote it.
        for (UInt32 offset = 0; offset + sizeof(AudioObjectID) <= size; offset += sizeof(AudioObjectID))
        {
            AudioObjectID id = 0;
            std::memcpy(&id, ids + offset, sizeof id);
            // toClientID numbers objects on first sight, so listing a driver's devices is how
            // their client IDs come to exist.
            id = toClientID(target.driver, id);
            std::memcpy(ids + offset, &id, sizeof id);
        }
    }
    else if (isStringType && size == sizeof(CFTypeRef))
    {
        CFTypeRef value = nullptr;
        std::memcpy(&value, data, sizeof value);
        if (! isString(value))
            return;
        // The client receives its own object; the driver's reference is given back.
        CFStringRef copy = copyString(static_cast<CFStringRef>(value));
        CFRelease(value);
        std::memcpy(data, &copy, sizeof copy);
    }
}

} // namespace
} // namespace audioserver

using namespace audioserver;

extern "C" Boolean AudioObjectHasProperty(AudioObjectID objectID, const AudioObjectPropertyAddress* address)
{
    // A null address answers false rather than an error because this call returns only a Boolean.
    if (address == nullptr)
        return false;
    // The system object is answered by the server itself, never by a driver.
    if (objectID == kAudioObjectSystemObject)
        return systemHasProperty(*address);
    Target target;
    if (! resolve(objectID, target))
        return false;
    // Stream usage is answered by the server, so it exists on every device whatever the driver
    // says, and on nothing else.
    if (isStreamUsage(*address))
        return deviceFor(objectID) != nullptr;
    // Server-owned device properties come from the device record; when the ID is not a device, the
    // call falls through to the driver.
    if (isServerDeviceProperty(address->mSelector))
    {
        if (Device* device = deviceFor(objectID))
            return deviceHasProperty(*device, *address);
    }
    return target.table()->HasProperty(target.driver->ref, target.id, getpid(), address);
}

extern "C" OSStatus AudioObjectIsPropertySettable(AudioObjectID objectID, const AudioObjectPropertyAddress* address,
                                                  Boolean* outIsSettable)
{
    if (address == nullptr || outIsSettable == nullptr)
        return kAudioHardwareIllegalOperationError;
    if (objectID == kAudioObjectSystemObject)
        return systemIsPropertySettable(*address, outIsSettable);
    Target target;
    if (! resolve(objectID, target))
        return kAudioHardwareBadObjectError;
    // Stream usage is always settable on a device; on any other object the question goes on to the
    // driver's own checks.
    if (isStreamUsage(*address) && deviceFor(objectID) != nullptr)
    {
        *outIsSettable = true;
        return 0;
    }
    if (isServerDeviceProperty(address->mSelector))
    {
        if (Device* device = deviceFor(objectID))
            return deviceIsPropertySettable(*device, *address, outIsSettable);
    }
    return target.table()->IsPropertySettable(target.driver->ref, target.id, getpid(), address, outIsSettable);
}

extern "C" OSStatus AudioObjectGetPropertyDataSize(AudioObjectID objectID, const AudioObjectPropertyAddress* address,
                                                   UInt32 qualifierSize, const void* qualifier, UInt32* outSize)
{
    if (address == nullptr || outSize == nullptr)
        return kAudioHardwareIllegalOperationError;
    if (objectID == kAudioObjectSystemObject)
        return systemGetPropertyDataSize(*address, outSize);
    Target target;
    if (! resolve(objectID, target))
        return kAudioHardwareBadObjectError;
    if (isStreamUsage(*address))
    {
        if (Device* device = deviceFor(objectID))
            return streamUsageSize(*device, *address, outSize);
    }
    if (isServerDeviceProperty(address->mSelector))
    {
        if (Device* device = deviceFor(objectID))
            return deviceGetPropertyDataSize(*device, *address, outSize);
    }
    // A CFString qualifier reaches the driver as a copy that lives until this call returns.
    const MarshalledArgument q(stringTypes(target, address->mSelector).qualifier, qualifierSize, qualifier);
    return target.table()->GetPropertyDataSize(target.driver->ref, target.id, getpid(), address, qualifierSize,
                                               q.data(), outSize);
}

extern "C" OSStatus AudioObjectGetPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress* address,
                                               UInt32 qualifierSize, const void* qualifier, UInt32* ioDataSize,
                                               void* outData)
{
    if (address == nullptr || ioDataSize == nullptr || outData == nullptr)
        return kAudioHardwareIllegalOperationError;
    if (objectID == kAudioObjectSystemObject)
    {
        // The address is checked before reading, so an unknown one gives
        // kAudioHardwareUnknownPropertyError.
        if (! systemHasProperty(*address))
            return kAudioHardwareUnknownPropertyError;
        return systemGetPropertyData(*address, qualifierSize, qualifier, ioDataSize, outData);
    }
    Target target;
    if (! resolve(objectID, target))
        return kAudioHardwareBadObjectError;
    if (isStreamUsage(*address))
    {
        if (Device* device = deviceFor(objectID))
            return getStreamUsage(*device, *address, ioDataSize, outData);
    }
    if (isServerDeviceProperty(address->mSelector))
    {
        if (Device* device = deviceFor(objectID))
            return deviceGetPropertyData(*device, *address, ioDataSize, outData);
    }
    const StringTypes types = stringTypes(target, address->mSelector);
    const MarshalledArgument q(types.qualifier, qualifierSize, qualifier);
    UInt32 size = 0;
    // The driver reports the bytes it wrote in size; *ioDataSize changes only on success, so a
    // failed call leaves the caller's capacity as it was.
    const OSStatus status = target.table()->GetPropertyData(target.driver->ref, target.id, getpid(), address,
                                                            qualifierSize, q.data(), *ioDataSize, &size, outData);
    if (status != 0)
        return status;
    // Only the bytes actually written are translated, before that size is handed back to the
    // caller.
    translateResult(target, address->mSelector, types.data, size, outData);
    *ioDataSize = size;
    return 0;
}

extern "C" OSStatus AudioObjectSetPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress* address,
                                               UInt32 qualifierSize, const void* qualifier, UInt32 dataSize,
                                               const void* data)
{
    // A null value is refused even when dataSize is zero.
    if (address == nullptr || data == nullptr)
        return kAudioHardwareIllegalOperationError;
    if (objectID == kAudioObjectSystemObject)
        return systemSetPropertyData(*address, dataSize, data);
    Target target;
    if (! resolve(objectID, target))
        return kAudioHardwareBadObjectError;
    if (isStreamUsage(*address))
    {
        if (Device* device = deviceFor(objectID))
            return setStreamUsage(*device, *address, dataSize, data);
    }
    if (isServerDeviceProperty(address->mSelector))
    {
        if (Device* device = deviceFor(objectID))
            return deviceSetPropertyData(*device, *address, dataSize, data);
    }
    const StringTypes types = stringTypes(target, address->mSelector);
    const MarshalledArgument q(types.qualifier, qualifierSize, qualifier);
    // Qualifier and value are each copied when typed as CFString, and both copies are released as
    // these locals go out of scope after the driver returns.
    const MarshalledArgument value(types.data, dataSize, data);
    return target.table()->SetPropertyData(target.driver->ref, target.id, getpid(), address, qualifierSize, q.data(),
                                           dataSize, value.data());
}
