// The interface between the audio server and a driver bundle it loads: the
// driver's function table (a COM-style interface reached through the bundle's
// factory) and the host table the server hands the driver at Initialize.
#pragma once

#include <CoreAudio/AudioHardwareBase.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFPlugInCOM.h>
#include <sys/types.h>

// The server passes descriptions and storage values as property-list objects.
typedef const struct __CFDictionary* CFDictionaryRef;
// Declares the contract between the audio server and a driver bundle. The server calls the
// bundle's factory with the type UUID, queries the driver interface UUID, then calls Initialize
// with a host table. Through that table the driver reports property changes, reads and writes
// stored values, and asks for configuration changes. Device lifecycle, property access and I/O all
// run through the driver table, which is reached through a double pointer in COM style. The
// client-info, custom-property and cycle-info records carry the data those calls share, and in C++
// static assertions pin two of the layouts.
typedef CFTypeRef CFPropertyListRef;

// 443ABAB8-E7B3-491A-B985-BEB9187030DB: the type a driver's factory answers.
#define kAudioServerPlugInTypeUUID                                                                 \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A, 0xB9,    \
                                   0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB)

// EEA5773D-CC43-49F1-8E00-8F96E7D23B17: the driver interface.
#define kAudioServerPlugInDriverInterfaceUUID                                                      \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0xEE, 0xA5, 0x77, 0x3D, 0xCC, 0x43, 0x49, 0xF1, 0x8E,    \
                                   0x00, 0x8F, 0x96, 0xE7, 0xD2, 0x3B, 0x17)

// Every driver numbers its own plug-in object 1.
CA_CONSTANT(AudioObjectID, kAudioObjectPlugInObject, 1)

CA_CONSTANT(UInt32, kAudioServerPlugInCustomPropertyDataTypeNone, 0)
CA_CONSTANT(UInt32, kAudioServerPlugInCustomPropertyDataTypeCFString, CA_FCC('c', 'f', 's', 't'))
CA_CONSTANT(UInt32, kAudioServerPlugInCustomPropertyDataTypeCFPropertyList, CA_FCC('p', 'l', 's', 't'))

CA_CONSTANT(UInt32, kAudioServerPlugInIOOperationThread, CA_FCC('t', 'h', 'r', 'd'))
CA_CONSTANT(UInt32, kAudioServerPlugInIOOperationCycle, CA_FCC('c', 'y', 'c', 'l'))
CA_CONSTANT(UInt32, kAudioServerPlugInIOOperationReadInput, CA_FCC('r', 'e', 'a', 'd'))
CA_CONSTANT(UInt32, kAudioServerPlugInIOOperationConvertInput, CA_FCC('c', 'i', 'n', 'p'))
CA_CONSTANT(UInt32, kAudioServerPlugInIOOperationProcessInput, CA_FCC('p', 'i', 'n', 'p'))
CA_CONSTANT(UInt32, kAudioServerPlugInIOOperationProcessOutput, CA_FCC('p', 'o', 'u', 't'))
CA_CONSTANT(UInt32, kAudioServerPlugInIOOperationMixOutput, CA_FCC('m', 'i', 'x', 'o'))
CA_CONSTANT(UInt32, kAudioServerPlugInIOOperationProcessMix, CA_FCC('p', 'm', 'i', 'x'))
CA_CONSTANT(UInt32, kAudioServerPlugInIOOperationConvertMix, CA_FCC('c', 'm', 'i', 'x'))
CA_CONSTANT(UInt32, kAudioServerPlugInIOOperationWriteMix, CA_FCC('r', 'i', 't', 'e'))

typedef struct AudioServerPlugInCustomPropertyInfo
{
    // Three 32-bit fields, which the static assertion at the end of this header holds to 12 bytes.
    AudioObjectPropertySelector mSelector;
    // One of the kAudioServerPlugInCustomPropertyDataType codes (None, CFString or
    // CFPropertyList), giving the type of the property's value.
    UInt32 mPropertyDataType;
    // Same set of codes, giving the type of the qualifier that accompanies a query of the
    // property.
    UInt32 mQualifierDataType;
} AudioServerPlugInCustomPropertyInfo;

// Describes one client of a device; CreateDevice, AddDeviceClient and RemoveDeviceClient each
// receive it by pointer.
typedef struct AudioServerPlugInClientInfo
{
    UInt32 mClientID;
    pid_t mProcessID;
    Boolean mIsNativeEndian;
    CFStringRef mBundleID;
} AudioServerPlugInClientInfo;

// Timing of one I/O cycle, passed by pointer to BeginIOOperation, DoIOOperation and EndIOOperation
// of that cycle.
typedef struct AudioServerPlugInIOCycleInfo
{
    UInt64 mIOCycleCounter;
    // Sits alongside the inIOBufferFrameSize argument that each operation call also receives.
    UInt32 mNominalIOBufferFrameSize;
    AudioTimeStamp mInputTime;
    AudioTimeStamp mOutputTime;
    AudioTimeStamp mMainHostTime;
    // Host clock ticks per device frame; for example, 24,000,000 ticks per second over 48,000
    // frames per second gives 500.
    Float64 mDeviceHostTicksPerFrame;
} AudioServerPlugInIOCycleInfo;

// The forward declarations let the host function pointers below take a host ref before the struct
// body is complete.
typedef struct AudioServerPlugInHostInterface AudioServerPlugInHostInterface;
// A single pointer to a const table, unlike the driver ref's double pointer, so a driver calls
// inHost->Fn(inHost, ...).
typedef const AudioServerPlugInHostInterface* AudioServerPlugInHostRef;

struct AudioServerPlugInHostInterface
{
    // inNumberAddresses is the count of entries in inAddresses; AudioServer_CountPropertyChanges
    // tallies these reports per object and selector.
    OSStatus (*PropertiesChanged)(AudioServerPlugInHostRef inHost,
                                  AudioObjectID inObjectID,
                                  UInt32 inNumberAddresses,
                                  const AudioObjectPropertyAddress* inAddresses);

    // The value is the caller's to release.
    OSStatus (*CopyFromStorage)(AudioServerPlugInHostRef inHost, CFStringRef inKey, CFPropertyListRef* outData);

    // Writes into the store the server keeps for the driver's bundle identifier, under the string
    // key.
    OSStatus (*WriteToStorage)(AudioServerPlugInHostRef inHost, CFStringRef inKey, CFPropertyListRef inData);

    // Removes the key from that same per-bundle store.
    OSStatus (*DeleteFromStorage)(AudioServerPlugInHostRef inHost, CFStringRef inKey);

    // Answered later, on another thread, by PerformDeviceConfigurationChange
    // (or AbortDeviceConfigurationChange) with the same device and action.
    OSStatus (*RequestDeviceConfigurationChange)(AudioServerPlugInHostRef inHost,
                                                 AudioObjectID inDeviceObjectID,
                                                 UInt64 inChangeAction,
                                                 void* inChangeInfo);
};

typedef struct AudioServerPlugInDriverInterface AudioServerPlugInDriverInterface;
// A pointer to a pointer to the table, so every call takes the form (*ref)->Fn(ref, ...), as the
// bundle loader calls Initialize.
typedef AudioServerPlugInDriverInterface** AudioServerPlugInDriverRef;

struct AudioServerPlugInDriverInterface
{
    // Supplies the COM reserved slot plus QueryInterface, AddRef and Release; these four slots and
    // the nineteen functions below make the 23 pointers asserted at the end.
    IUNKNOWN_C_GUTS;

    // The loader calls this once per load with the server's host table and lists the driver only
    // when it returns 0; any other status is returned to the caller.
    OSStatus (*Initialize)(AudioServerPlugInDriverRef inDriver, AudioServerPlugInHostRef inHost);

    // On success the driver writes the new device's own object ID to outDeviceObjectID.
    OSStatus (*CreateDevice)(AudioServerPlugInDriverRef inDriver,
                             CFDictionaryRef inDescription,
                             const AudioServerPlugInClientInfo* inClientInfo,
                             AudioObjectID* outDeviceObjectID);

    OSStatus (*DestroyDevice)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID);

    OSStatus (*AddDeviceClient)(AudioServerPlugInDriverRef inDriver,
                                AudioObjectID inDeviceObjectID,
                                const AudioServerPlugInClientInfo* inClientInfo);

    OSStatus (*RemoveDeviceClient)(AudioServerPlugInDriverRef inDriver,
                                   AudioObjectID inDeviceObjectID,
                                   const AudioServerPlugInClientInfo* inClientInfo);

    // Receives the same device, action and info that the driver earlier passed to
    // RequestDeviceConfigurationChange.
    OSStatus (*PerformDeviceConfigurationChange)(AudioServerPlugInDriverRef inDriver,
                                                 AudioObjectID inDeviceObjectID,
                                                 UInt64 inChangeAction,
                                                 void* inChangeInfo);

    // The alternative answer to a request: the same three values, with the change not carried out.
    OSStatus (*AbortDeviceConfigurationChange)(AudioServerPlugInDriverRef inDriver,
                                               AudioObjectID inDeviceObjectID,
                                               UInt64 inChangeAction,
                                               void* inChangeInfo);

    // Unlike the other property calls, this returns the answer directly rather than an OSStatus.
    Boolean (*HasProperty)(AudioServerPlugInDriverRef inDriver,
                           AudioObjectID inObjectID,
                           pid_t inClientProcessID,
                           const AudioObjectPropertyAddress* inAddress);

    OSStatus (*IsPropertySettable)(AudioServerPlugInDriverRef inDriver,
                                   AudioObjectID inObjectID,
                                   pid_t inClientProcessID,
                                   const AudioObjectPropertyAddress* inAddress,
                                   Boolean* outIsSettable);

    // Reports how many bytes the value needs, so the caller can size the buffer it then passes to
    // GetPropertyData.
    OSStatus (*GetPropertyDataSize)(AudioServerPlugInDriverRef inDriver,
                                    AudioObjectID inObjectID,
                                    pid_t inClientProcessID,
                                    const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize,
                                    const void* inQualifierData,
                                    UInt32* outDataSize);

    // inDataSize is the capacity of outData; outDataSize receives the number of bytes actually
    // written.
    OSStatus (*GetPropertyData)(AudioServerPlugInDriverRef inDriver,
                                AudioObjectID inObjectID,
                                pid_t inClientProcessID,
                                const AudioObjectPropertyAddress* inAddress,
                                UInt32 inQualifierDataSize,
                                const void* inQualifierData,
                                UInt32 inDataSize,
                                UInt32* outDataSize,
                                void* outData);

    OSStatus (*SetPropertyData)(AudioServerPlugInDriverRef inDriver,
                                AudioObjectID inObjectID,
                                pid_t inClientProcessID,
                                const AudioObjectPropertyAddress* inAddress,
                                UInt32 inQualifierDataSize,
                                const void* inQualifierData,
                                UInt32 inDataSize,
                                const void* inData);

    OSStatus (*StartIO)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID);

    OSStatus (*StopIO)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID);

    // Returns a paired sample time and host time for the device clock, along with a seed value.
    OSStatus (*GetZeroTimeStamp)(AudioServerPlugInDriverRef inDriver,
                                 AudioObjectID inDeviceObjectID,
                                 UInt32 inClientID,
                                 Float64* outSampleTime,
                                 UInt64* outHostTime,
                                 UInt64* outSeed);

    // inOperationID is one of the kAudioServerPlugInIOOperation codes; the two flags say whether
    // the driver handles that operation and whether it does so in place.
    OSStatus (*WillDoIOOperation)(AudioServerPlugInDriverRef inDriver,
                                  AudioObjectID inDeviceObjectID,
                                  UInt32 inClientID,
                                  UInt32 inOperationID,
                                  Boolean* outWillDo,
                                  Boolean* outWillDoInPlace);

    // Opens one operation in a cycle; DoIOOperation then runs for each stream, and EndIOOperation
    // closes the operation with the same cycle info.
    OSStatus (*BeginIOOperation)(AudioServerPlugInDriverRef inDriver,
                                 AudioObjectID inDeviceObjectID,
                                 UInt32 inClientID,
                                 UInt32 inOperationID,
                                 UInt32 inIOBufferFrameSize,
                                 const AudioServerPlugInIOCycleInfo* inIOCycleInfo);

    // The only operation call that names a stream, and the only one that receives buffers.
    OSStatus (*DoIOOperation)(AudioServerPlugInDriverRef inDriver,
                              AudioObjectID inDeviceObjectID,
                              AudioObjectID inStreamObjectID,
                              UInt32 inClientID,
                              UInt32 inOperationID,
                              UInt32 inIOBufferFrameSize,
                              const AudioServerPlugInIOCycleInfo* inIOCycleInfo,
                              void* ioMainBuffer,
                              void* ioSecondaryBuffer);

    OSStatus (*EndIOOperation)(AudioServerPlugInDriverRef inDriver,
                               AudioObjectID inDeviceObjectID,
                               UInt32 inClientID,
                               UInt32 inOperationID,
                               UInt32 inIOBufferFrameSize,
                               const AudioServerPlugInIOCycleInfo* inIOCycleInfo);
};

#ifdef __cplusplus
// Three 32-bit fields with no padding.
static_assert(sizeof(AudioServerPlugInCustomPropertyInfo) == 12, "custom property info layout");
// Guards the slot order and count that the driver's binary table must match.
static_assert(sizeof(AudioServerPlugInDriverInterface) == 23 * sizeof(void*), "driver table layout");
#endif
