// Core Audio's hardware interface as an application sees it: the system
// object, property access on any audio object, and device I/O callbacks.
// Served in this process by the simulated audio server (platform/AudioServer.h).
#pragma once

#include <CoreAudio/AudioHardwareBase.h>
#include <CoreFoundation/CFRunLoop.h>
#include <CoreFoundation/CoreFoundation.h>

// The older device and stream names, which ordinary clients still use.
typedef AudioObjectID AudioDeviceID;
typedef AudioObjectID AudioStreamID;
CA_CONSTANT(AudioObjectID, kAudioDeviceUnknown, kAudioObjectUnknown)
CA_CONSTANT(AudioObjectID, kAudioStreamUnknown, kAudioObjectUnknown)
CA_CONSTANT(AudioObjectPropertyScope, kAudioDevicePropertyScopeInput, kAudioObjectPropertyScopeInput)
CA_CONSTANT(AudioObjectPropertyScope, kAudioDevicePropertyScopeOutput, kAudioObjectPropertyScopeOutput)
CA_CONSTANT(AudioObjectPropertyScope, kAudioDevicePropertyScopePlayThrough, kAudioObjectPropertyScopePlayThrough)

// The system object.
CA_CONSTANT(AudioObjectID, kAudioObjectSystemObject, 1)
CA_CONSTANT(AudioClassID, kAudioSystemObjectClassID, CA_FCC('a', 's', 'y', 's'))

CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyDevices, CA_FCC('d', 'e', 'v', '#'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyDefaultInputDevice, CA_FCC('d', 'I', 'n', ' '))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyDefaultOutputDevice, CA_FCC('d', 'O', 'u', 't'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyDefaultSystemOutputDevice, CA_FCC('s', 'O', 'u', 't'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyTranslateUIDToDevice, CA_FCC('u', 'i', 'd', 'd'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyBoxList, CA_FCC('b', 'o', 'x', '#'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyPlugInList, CA_FCC('p', 'l', 'g', '#'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyTranslateBundleIDToPlugIn, CA_FCC('b', 'i', 'd', 'p'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyProcessIsMain, CA_FCC('m', 'a', 'i', 'n'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyIsInitingOrExiting, CA_FCC('i', 'n', 'o', 't'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyServiceRestarted, CA_FCC('s', 'r', 's', 't'))
// The run loop on which notifications are delivered: always NULL here, so listeners are called on
// the server's own notification thread, as on macOS once a client sets it to NULL.
CA_CONSTANT(AudioObjectPropertySelector, kAudioHardwarePropertyRunLoop, CA_FCC('r', 'n', 'l', 'p'))

// Device properties that only the hardware interface itself answers.
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyDeviceIsRunningSomewhere, CA_FCC('g', 'o', 'n', 'e'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyBufferFrameSize, CA_FCC('f', 's', 'i', 'z'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyBufferFrameSizeRange, CA_FCC('f', 's', 'z', '#'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyStreamConfiguration, CA_FCC('s', 'l', 'a', 'y'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyIOProcStreamUsage, CA_FCC('s', 'u', 's', 'e'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyActualSampleRate, CA_FCC('a', 's', 'r', 't'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyDeviceNameCFString, CA_FCC('l', 'n', 'a', 'm'))
// Asked of a device in the input or output scope: the format of its first stream there.
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyStreamFormat, CA_FCC('s', 'f', 'm', 't'))

// Declared for the clients that name them; nothing here has these properties (the server never
// overloads, takes no hog mode, and the virtual devices have no controls), so asking for them
// answers kAudioHardwareUnknownPropertyError and listening to them hears nothing.
CA_CONSTANT(AudioObjectPropertySelector, kAudioDeviceProcessorOverload, CA_FCC('o', 'v', 'e', 'r'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyHogMode, CA_FCC('o', 'i', 'n', 'k'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyMute, CA_FCC('m', 'u', 't', 'e'))

typedef OSStatus (*AudioDeviceIOProc)(AudioObjectID inDevice,
                                      const AudioTimeStamp* inNow,
                                      const AudioBufferList* inInputData,
                                      const AudioTimeStamp* inInputTime,
                                      AudioBufferList* outOutputData,
                                      const AudioTimeStamp* inOutputTime,
                                      void* inClientData);

// Called on the server's notification thread with the addresses of the object that changed.
typedef OSStatus (*AudioObjectPropertyListenerProc)(AudioObjectID inObjectID,
                                                   UInt32 inNumberAddresses,
                                                   const AudioObjectPropertyAddress* inAddresses,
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

// A listener is one (object, address, proc, client data); the address may use the wildcards.
// Adding the same listener twice keeps one. Once AudioObjectRemovePropertyListener returns, the
// listener is not called again, unless it is removed from within its own call.
CA_EXPORT OSStatus AudioObjectAddPropertyListener(AudioObjectID inObjectID,
                                        const AudioObjectPropertyAddress* inAddress,
                                        AudioObjectPropertyListenerProc inListener,
                                        void* inClientData);

CA_EXPORT OSStatus AudioObjectRemovePropertyListener(AudioObjectID inObjectID,
                                           const AudioObjectPropertyAddress* inAddress,
                                           AudioObjectPropertyListenerProc inListener,
                                           void* inClientData);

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
