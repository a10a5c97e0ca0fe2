// The five property entry points: the common order of checks, then the table of the
// object's kind. Objects are found without gStateMutex; changing values are read under it.

#include "DriverState.h"

// Existence depends only on the object's kind. The plug-in ID is answered without a table scan. An
// ID that FindObject does not know, including a retired device or its streams, has no properties.
Boolean AS_HasProperty (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t,
                        const AudioObjectPropertyAddress* inAddress)
{
    if (! IsDriverRef (inDriver) || inAddress == nullptr)
        return false;
    if (inObjectID == kAudioObjectPlugInObject)
        return PlugIn_HasProperty (inAddress);
    ObjectKind kind = kObjectNone;
    FindObject (inObjectID, &kind);
    switch (kind)
    {
        case kObjectDevice:
            return Device_HasProperty (inAddress);
        case kObjectInputStream:
        case kObjectOutputStream:
            return Stream_HasProperty (inAddress);
        default:
            return false;
    }
}

OSStatus AS_IsPropertySettable (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress,
                                Boolean* outIsSettable)
{
    if (! IsDriverRef (inDriver) || inAddress == nullptr || outIsSettable == nullptr)
        return kAudioHardwareIllegalOperationError;
    // Each entry point below runs this same check first, so an unknown object or selector yields
    // kAudioHardwareUnknownPropertyError before any kind-specific code runs.
    if (! AS_HasProperty (inDriver, inObjectID, inClientProcessID, inAddress))
        return kAudioHardwareUnknownPropertyError;

    *outIsSettable = false;
    // outIsSettable is already false here, so any path below that matches no kind still leaves a
    // defined answer.
    if (inObjectID == kAudioObjectPlugInObject)
    {
        *outIsSettable = PlugIn_IsSettable (inAddress);
        return 0;
    }
    ObjectKind kind = kObjectNone;
    // The object is looked up a second time. If it was retired since the check above, kind is none
    // and the property is reported as not settable, with success.
    FindObject (inObjectID, &kind);
    if (kind == kObjectDevice)
        *outIsSettable = Device_IsSettable (inAddress);
    else if (kind != kObjectNone)
        *outIsSettable = Stream_IsSettable (inAddress);
    return 0;
}

// The qualifier arguments are unnamed and ignored. Sizes depend only on the selector and, for the
// device lists, on the current state.
OSStatus AS_GetPropertyDataSize (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                 pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress, UInt32,
                                 const void*, UInt32* outDataSize)
{
    if (! IsDriverRef (inDriver) || inAddress == nullptr || outDataSize == nullptr)
        return kAudioHardwareIllegalOperationError;
    if (! AS_HasProperty (inDriver, inObjectID, inClientProcessID, inAddress))
        return kAudioHardwareUnknownPropertyError;

    if (inObjectID == kAudioObjectPlugInObject)
    {
        *outDataSize = PlugIn_DataSize (inAddress);
        return 0;
    }
    ObjectKind kind = kObjectNone;
    FindObject (inObjectID, &kind);
    switch (kind)
    {
        case kObjectDevice:
            *outDataSize = Device_DataSize (inAddress);
            return 0;
        case kObjectInputStream:
        case kObjectOutputStream:
            *outDataSize = Stream_DataSize (inAddress);
            return 0;
        // A device retired between the two lookups falls to this case and returns
        // kAudioHardwareBadObjectError.
        default:
            return kAudioHardwareBadObjectError;
    }
}

OSStatus AS_GetPropertyData (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t inClientProcessID,
                             const AudioObjectPropertyAddress* inAddress, UInt32 inQualifierDataSize,
                             const void* inQualifierData, UInt32 inDataSize, UInt32* outDataSize, void* outData)
{
    // All four pointers must be present. The plug-in is dispatched straight to its own table,
    // which alone uses the qualifier, for UID translation.
    if (! IsDriverRef (inDriver) || inAddress == nullptr || outDataSize == nullptr || outData == nullptr)
        return kAudioHardwareIllegalOperationError;
    if (! AS_HasProperty (inDriver, inObjectID, inClientProcessID, inAddress))
        return kAudioHardwareUnknownPropertyError;

    if (inObjectID == kAudioObjectPlugInObject)
        return PlugIn_GetData (inAddress, inQualifierDataSize, inQualifierData, inDataSize, outDataSize, outData);
    ObjectKind kind = kObjectNone;
    // The slot itself, not the ID, is passed on, so the per-kind code does no second lookup.
    DeviceSlot* slot = FindObject (inObjectID, &kind);
    switch (kind)
    {
        case kObjectDevice:
            return Device_GetData (slot, inAddress, inDataSize, outDataSize, outData);
        case kObjectInputStream:
        case kObjectOutputStream:
            // The stream tables serve both directions, and the boolean tells them whether the
            // object is the input or the output stream.
            return Stream_GetData (slot, kind == kObjectInputStream, inAddress, inDataSize, outDataSize, outData);
        default:
            return kAudioHardwareBadObjectError;
    }
}

OSStatus AS_SetPropertyData (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t inClientProcessID,
                             const AudioObjectPropertyAddress* inAddress, UInt32, const void*, UInt32 inDataSize,
                             const void* inData)
{
    // Only the data pointer is checked here. The size goes on to the kind's setter, which for the
    // plug-in is PlugIn_SetData.
    if (! IsDriverRef (inDriver) || inAddress == nullptr || inData == nullptr)
        return kAudioHardwareIllegalOperationError;
    if (! AS_HasProperty (inDriver, inObjectID, inClientProcessID, inAddress))
        return kAudioHardwareUnknownPropertyError;

    if (inObjectID == kAudioObjectPlugInObject)
        return PlugIn_SetData (inAddress, inDataSize, inData);
    ObjectKind kind = kObjectNone;
    DeviceSlot* slot = FindObject (inObjectID, &kind);
    switch (kind)
    {
        case kObjectDevice:
            return Device_SetData (slot, inAddress, inDataSize, inData);
        case kObjectInputStream:
        case kObjectOutputStream:
            return Stream_SetData (slot, kind == kObjectInputStream, inAddress, inDataSize, inData);
        default:
            return kAudioHardwareBadObjectError;
    }
}
