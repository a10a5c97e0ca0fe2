// Core Audio's hardware interface as an application sees it: the system
// object, property access on any audio object, and device I/O callbacks.
// Served in this process by the simulated audio server (platform/AudioServer.h).
#pragma once

#include <CoreAudio/AudioHardwareBase.h>
#include <CoreFoundation/CoreFoundation.h>

// The system object.
CA_CONSTANT(AudioObjectID, kAudioObjectSystemObject, 1)
CA_CONSTANT(AudioClassID, kAudioSystemObjectClassID, CA_FOURCC("asys"))

CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyDevices, CA_FOURCC("dev#"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyDefaultInputDevice, CA_FOURCC("dIn "))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyDefaultOutputDevice, CA_FOURCC("dOut"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyDefaultSystemOutputDevice, CA_FOURCC("sOut"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyTranslateUIDToDevice, CA_FOURCC("uidd"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyBoxList, CA_FOURCC("box#"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyPlugInList, CA_FOURCC("plg#"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyTranslateBundleIDToPlugIn, CA_FOURCC("bidp"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyProcessIsMain, CA_FOURCC("main"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyIsInitingOrExiting, CA_FOURCC("inot"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyServiceRestarted, CA_FOURCC("srst"))

// Device properties that only the hardware interface itself answers.
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyDeviceIsRunningSomewhere, CA_FOURCC("gone"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyBufferFrameSize, CA_FOURCC("fsiz"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyBufferFrameSizeRange, CA_FOURCC("fsz#"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyStreamConfiguration, CA_FOURCC("slay"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyIOProcStreamUsage, CA_FOURCC("suse"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyActualSampleRate, CA_FOURCC("asrt"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyDeviceNameCFString, CA_FOURCC("lnam"))

typedef OSStatus (*AudioDeviceIOProc)(AudioObjectID inDevice,
                                      const AudioTimeStamp* inNow,
                                      const AudioBufferList* inInputData,
                                      const AudioTimeStamp* inInputTime,
                                      AudioBufferList* outOutputData,
                                      const AudioTimeStamp* inOutputTime,
                                      void* inClientData);

// An opaque handle naming one registered callback; never called directly.
typedef AudioDeviceIOProc AudioDeviceIOProcID;

// Variable length: mNumberStreams entries follow in mStreamIsOn.
typedef struct AudioHardwareIOProcStreamUsage
{
    void* mIOProc;
    UInt32 mNumberStreams;
    UInt32 mStreamIsOn[1];
} AudioHardwareIOProcStreamUsage;

#ifdef __cplusplus
static_assert(sizeof(AudioHardwareIOProcStreamUsage) == 16, "AudioHardwareIOProcStreamUsage layout");
extern "C" {
#endif

#define CA_EXPORT extern __attribute__((visibility("default")))

CA_EXPORT Boolean AudioObjectHasProperty(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress);

CA_EXPORT OSStatus AudioObjectIsPropertySettable(AudioObjectID inObjectID,
                                       const AudioObjectPropertyAddress* inAddress,
                                       Boolean* outIsSettable);

CA_EXPORT OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID,
                                        const AudioObjectPropertyAddress* inAddress,
                                        UInt32 inQualifierDataSize,
                                        const void* inQualifierData,
                                        UInt32* outDataSize);

CA_EXPORT OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID,
                                    const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize,
                                    const void* inQualifierData,
                                    UInt32* ioDataSize,
                                    void* outData);

CA_EXPORT OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID,
                                    const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize,
                                    const void* inQualifierData,
                                    UInt32 inDataSize,
                                    const void* inData);

CA_EXPORT OSStatus AudioDeviceCreateIOProcID(AudioObjectID inDevice,
                                   AudioDeviceIOProc inProc,
                                   void* inClientData,
                                   AudioDeviceIOProcID* outIOProcID);

CA_EXPORT OSStatus AudioDeviceDestroyIOProcID(AudioObjectID inDevice, AudioDeviceIOProcID inIOProcID);

// Once AudioDeviceStop returns, the callback is not called again (unless it
// is started again), whichever thread stops it.
CA_EXPORT OSStatus AudioDeviceStart(AudioObjectID inDevice, AudioDeviceIOProcID inProcID);
CA_EXPORT OSStatus AudioDeviceStop(AudioObjectID inDevice, AudioDeviceIOProcID inProcID);

#ifdef __cplusplus
} // extern "C"
#endif
