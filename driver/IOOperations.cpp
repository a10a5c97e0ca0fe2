// The I/O operations the driver takes part in: the server's mix is written into the
// ring (WriteMix) and clients' input is read back out of it (ReadInput).

#include "DriverState.h"

OSStatus AS_WillDoIOOperation (AudioServerPlugInDriverRef inDriver, AudioObjectID, UInt32, UInt32 inOperationID,
                               Boolean* outWillDo, Boolean* outWillDoInPlace)
{
    if (! IsDriverRef (inDriver))
        return kAudioHardwareBadObjectError;
    if (outWillDo != nullptr)
        *outWillDo = inOperationID == kAudioServerPlugInIOOperationReadInput
                     || inOperationID == kAudioServerPlugInIOOperationWriteMix;
    if (outWillDoInPlace != nullptr)
        *outWillDoInPlace = true;
    return 0;
}

OSStatus AS_BeginIOOperation (AudioServerPlugInDriverRef inDriver, AudioObjectID, UInt32, UInt32, UInt32,
                              const AudioServerPlugInIOCycleInfo*)
{
    return IsDriverRef (inDriver) ? 0 : kAudioHardwareBadObjectError;
}

OSStatus AS_EndIOOperation (AudioServerPlugInDriverRef inDriver, AudioObjectID, UInt32, UInt32, UInt32,
                            const AudioServerPlugInIOCycleInfo*)
{
    return IsDriverRef (inDriver) ? 0 : kAudioHardwareBadObjectError;
}

// Never reports a failure: a request it cannot serve simply moves nothing. Runs on the
// device's I/O thread: one lookup, the device lock, at most two copies and two clears.
OSStatus AS_DoIOOperation (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                           AudioObjectID inStreamObjectID, UInt32, UInt32 inOperationID, UInt32 inIOBufferFrameSize,
                           const AudioServerPlugInIOCycleInfo* inIOCycleInfo, void* ioMainBuffer, void*)
{
    if (! IsDriverRef (inDriver))
        return kAudioHardwareBadObjectError;
    if (inIOBufferFrameSize > kRingFrames || inIOCycleInfo == nullptr || ioMainBuffer == nullptr)
        return 0;
    ObjectKind kind = kObjectNone;
    DeviceSlot* slot = FindObject (inDeviceObjectID, &kind);
    if (kind != kObjectDevice)
        return 0;

    Float32* buffer = static_cast<Float32*> (ioMainBuffer);
    pthread_mutex_lock (&slot->ioMutex);
    if (inOperationID == kAudioServerPlugInIOOperationReadInput
        && inStreamObjectID == slot->inputStreamID.load (std::memory_order_relaxed))
        RingTransfer (slot, inIOBufferFrameSize, buffer, kRingRead, inIOCycleInfo->mInputTime.mSampleTime);
    else if (inOperationID == kAudioServerPlugInIOOperationWriteMix
             && inStreamObjectID == slot->outputStreamID.load (std::memory_order_relaxed))
        RingTransfer (slot, inIOBufferFrameSize, buffer, kRingWrite, inIOCycleInfo->mOutputTime.mSampleTime);
    pthread_mutex_unlock (&slot->ioMutex);
    return 0;
}
