// Nominal sample-rate changes in their two halves: the driver asks the server for a
// configuration change, and applies it when the server performs it.

#include "DriverState.h"

// The slot's rate is not touched here: the server calls
// AS_PerformDeviceConfigurationChange later with the same device and action.
OSStatus RequestSampleRate (DeviceSlot* inSlot, Float64 inRate)
{
    const int action = SampleRateIndex (inRate);
    if (action < 0)
        return kAudioHardwareIllegalOperationError;

    pthread_mutex_lock (&gStateMutex);
    const AudioObjectID deviceID = inSlot->deviceID.load (std::memory_order_relaxed);
    const Float64 current = inSlot->sampleRate;
    pthread_mutex_unlock (&gStateMutex);

    if (inRate == current)
        return 0;
    if (gHost == nullptr)
        return kAudioHardwareUnspecifiedError;
    return gHost->RequestDeviceConfigurationChange (gHost, deviceID, static_cast<UInt64> (action), nullptr);
}

// The clock's anchor and period count stay: the new period applies from the next
// zero-timestamp call on.
OSStatus AS_PerformDeviceConfigurationChange (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                              UInt64 inChangeAction, void*)
{
    if (! IsDriverRef (inDriver))
        return kAudioHardwareBadObjectError;
    if (inChangeAction > 3)
        return kAudioHardwareBadDeviceError;

    pthread_mutex_lock (&gStateMutex);
    ObjectKind kind = kObjectNone;
    DeviceSlot* slot = FindObject (inDeviceObjectID, &kind);
    if (kind != kObjectDevice)
    {
        pthread_mutex_unlock (&gStateMutex);
        return kAudioHardwareBadObjectError;
    }
    const Float64 rate = kSampleRates[inChangeAction];
    slot->sampleRate = rate;
    pthread_mutex_lock (&slot->ioMutex);
    slot->hostTicksPerFrame = gHostTicksPerSecond / rate;
    pthread_mutex_unlock (&slot->ioMutex);
    const bool isDefault = slot == &gDevices[0];
    pthread_mutex_unlock (&gStateMutex);

    // Only the default device's rate outlives the process; named devices are re-made
    // by their clients.
    if (isDefault && gHost != nullptr)
    {
        CFNumberRef number = CFNumberCreate (nullptr, kCFNumberFloat64Type, &rate);
        if (number != nullptr)
        {
            (void) gHost->WriteToStorage (gHost, CFSTR ("SampleRate"), number);
            CFRelease (number);
        }
    }
    return 0;
}

OSStatus AS_AbortDeviceConfigurationChange (AudioServerPlugInDriverRef, AudioObjectID, UInt64, void*)
{
    return 0;
}
