// Device creation through the interface (unsupported) and device clients (not kept).

#include "DriverState.h"

// Creating and destroying devices through the interface both report unsupported.
OSStatus AS_CreateDevice (AudioServerPlugInDriverRef, CFDictionaryRef, const AudioServerPlugInClientInfo*,
                          AudioObjectID*)
{
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus AS_DestroyDevice (AudioServerPlugInDriverRef, AudioObjectID)
{
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus AS_AddDeviceClient (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                             const AudioServerPlugInClientInfo*)
{
    if (! IsDriverRef (inDriver))
        return kAudioHardwareBadObjectError;
    // kind starts as kObjectNone, so unless FindObject reports a device, adding a client returns
    // bad-object.
    ObjectKind kind = kObjectNone;
    FindObject (inDeviceObjectID, &kind);
    return kind == kObjectDevice ? 0 : kAudioHardwareBadObjectError;
}

// Only the driver reference is checked; the device ID is not examined, since no clients are kept.
OSStatus AS_RemoveDeviceClient (AudioServerPlugInDriverRef inDriver, AudioObjectID,
                                const AudioServerPlugInClientInfo*)
{
    return IsDriverRef (inDriver) ? 0 : kAudioHardwareBadObjectError;
}
