// Core Audio's device I/O calls, and the stand-in's own I/O settings.
#include "Server.h"

using namespace audioserver;

extern "C" OSStatus AudioDeviceCreateIOProcID(AudioObjectID device, AudioDeviceIOProc proc, void* clientData,
                                              AudioDeviceIOProcID* outIOProcID)
{
    // The arguments are checked before the device is looked up, so bad arguments return an
    // illegal-operation error even for an unknown device.
    if (proc == nullptr || outIOProcID == nullptr)
        return kAudioHardwareIllegalOperationError;
    Device* d = deviceFor(device);
    if (d == nullptr)
        return kAudioHardwareBadDeviceError;
    return createProc(*d, proc, clientData, outIOProcID);
}

extern "C" OSStatus AudioDeviceDestroyIOProcID(AudioObjectID device, AudioDeviceIOProcID id)
{
    Device* d = deviceFor(device);
    // An unknown device is rejected here; id itself is checked only by destroyProc.
    if (d == nullptr)
        return kAudioHardwareBadDeviceError;
    return destroyProc(*d, id);
}

extern "C" OSStatus AudioDeviceStart(AudioObjectID device, AudioDeviceIOProcID id)
{
    Device* d = deviceFor(device);
    if (d == nullptr)
        return kAudioHardwareBadDeviceError;
    return startProc(*d, id);
}

extern "C" OSStatus AudioDeviceStop(AudioObjectID device, AudioDeviceIOProcID id)
{
    Device* d = deviceFor(device);
    if (d == nullptr)
        return kAudioHardwareBadDeviceError;
    return stopProc(*d, id);
}

extern "C" OSStatus AudioServer_SetIOBufferFrameSize(AudioObjectID device, UInt32 frames)
{
    // The size range is checked before the device is looked up.
    if (frames < kAudioServerMinIOBufferFrameSize || frames > kAudioServerMaxIOBufferFrameSize)
        return kAudioHardwareIllegalOperationError;
    Device* d = deviceFor(device);
    if (d == nullptr)
        return kAudioHardwareBadDeviceError;
    std::unique_lock lock(d->ctl);
    // Waits until no other operation holds the device busy; the size can change only while the
    // device's engine is off.
    d->ctlChanged.wait(lock, [&] { return ! d->busy; });
    if (d->engineOn)
        return kAudioHardwareIllegalOperationError;
    d->bufferFrames = frames;
    return 0;
}

extern "C" UInt32 AudioServer_GetIOBufferFrameSize(AudioObjectID device)
{
    Device* d = deviceFor(device);
    // An unknown device reads as 0.
    if (d == nullptr)
        return 0;
    std::lock_guard lock(d->ctl);
    return d->bufferFrames;
}

extern "C" UInt64 AudioServer_GetCycleCount(AudioObjectID device)
{
    Device* d = deviceFor(device);
    // An unknown device reads as 0 cycles.
    return d != nullptr ? d->cycleCount.load() : 0;
}

extern "C" void AudioServer_StopAllIO(void)
{
    // Stops every callback on every device the server tracks.
    for (Device* d : knownDevices())
        stopAllProcs(*d);
}
