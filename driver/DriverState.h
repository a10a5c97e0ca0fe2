#pragma once

// Shared state of the loopback driver: constants, the device table and the internal
// functions that the interface functions are built from. Plain procedural code; every
// name here has hidden visibility (only VantrelDriver_Create leaves the library).

#include <CoreAudio/AudioServerPlugIn.h>
#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>

#include <pthread.h>

#include <atomic>

constexpr UInt32 kDeviceSlotCount = 33; // slot 0: the default device; 1 to 32: named devices
constexpr UInt32 kRingFrames = 16384;     // ring length, also the clock's period in frames
constexpr UInt32 kDefaultChannels = 24;
constexpr UInt32 kMaxChannels = 64;

constexpr AudioObjectID kDefaultDeviceID = 2;
constexpr AudioObjectID kDefaultInputStreamID = 3;
constexpr AudioObjectID kDefaultOutputStreamID = 4;
constexpr AudioObjectID kFirstNamedObjectID = 100;

// Custom properties of the plug-in object: 'vtAd' creates or renews a named device,
// 'vtRm' removes one.
constexpr AudioObjectPropertySelector kVantrelPropertyAddDevice = CA_FOURCC ("vtAd");
constexpr AudioObjectPropertySelector kVantrelPropertyRemoveDevice = CA_FOURCC ("vtRm");

constexpr Float64 kSampleRates[4] = { 44100.0, 48000.0, 88200.0, 96000.0 };
constexpr Float64 kDefaultSampleRate = 48000.0;
constexpr Float64 kLeaseSeconds = 60.0;
constexpr Float64 kFreeDelaySeconds = 10.0;
constexpr Float64 kSweepSeconds = 2.0;

// One device. States: free (used 0, alive 0) -> live (1, 1) -> retired (1, 0) -> free.
//
// Threads and locks:
// - Writers: the property-setting threads (vtAd, vtRm, rate and active-flag sets), the
//   sweep on gQueue and AS_Initialize. Every write happens under gStateMutex; ring,
//   hostTicksPerFrame, anchorHostTime and periodCount are also guarded by ioMutex, which
//   is always taken after gStateMutex.
// - Lock-free readers: FindObject (property calls, AS_AddDeviceClient, and the I/O thread
//   in AS_GetZeroTimeStamp and AS_DoIOOperation) and the 'livn' answer. They load `alive`
//   with acquire and then read only the IDs and the channel count. Those are written
//   before alive is set with a sequentially consistent store (a release at least), so a
//   reader that sees alive == 1 sees them, and they never change while the slot is used.
//   They are relaxed atomics only because a reader that found a slot may still be
//   reading them when, much later, the freed slot is reused for another device.
// - A retired slot keeps its ring and strings for at least kFreeDelaySeconds, so an I/O
//   call that found it just before retirement still works on valid memory; it tests the
//   ring pointer under ioMutex, under which the sweep frees it.
struct DeviceSlot
{
    std::atomic<UInt8> alive;
    UInt8 used;
    std::atomic<AudioObjectID> deviceID;
    std::atomic<AudioObjectID> inputStreamID;
    std::atomic<AudioObjectID> outputStreamID;
    CFStringRef uid;
    CFStringRef name;
    CFStringRef inputStreamName;
    CFStringRef outputStreamName;
    std::atomic<UInt32> channels;
    Float64 sampleRate;
    UInt8 inputActive;
    UInt8 outputActive;
    UInt32 ioRunCount;
    Float64 hostTicksPerFrame;
    UInt64 anchorHostTime;
    UInt64 periodCount;
    pthread_mutex_t ioMutex;
    Float32* ring;
    UInt64 leaseExpiry;
    UInt64 freeAfter;
};

extern AudioServerPlugInDriverInterface* gDriverInterfacePtr;
extern pthread_mutex_t gStateMutex;
extern Float64 gHostTicksPerSecond;
extern UInt32 gNextObjectID;
extern UInt32 gRefCount;
extern AudioServerPlugInHostRef gHost;
extern DeviceSlot gDevices[kDeviceSlotCount];
extern dispatch_queue_t gQueue;
extern dispatch_source_t gSweepTimer;
// Set (release) once AS_Initialize has published the default device and made gQueue;
// until then no named device may be created or retired, as nothing could announce it.
extern std::atomic<bool> gInitialized;

inline bool IsDriverRef (const void* inDriver)
{
    return inDriver != nullptr && inDriver == &gDriverInterfacePtr;
}

inline UInt64 SecondsToHostTicks (Float64 inSeconds)
{
    return static_cast<UInt64> (gHostTicksPerSecond * inSeconds);
}

// Index of the rate in kSampleRates, or -1 when it is none of them exactly.
int SampleRateIndex (Float64 inRate);

// --- object lookup (ObjectLookup.cpp) ---
enum ObjectKind
{
    kObjectNone,
    kObjectDevice,
    kObjectInputStream,
    kObjectOutputStream
};
// Scans the alive slots in order; never matches the plug-in object (1) or a retired slot.
DeviceSlot* FindObject (AudioObjectID inObjectID, ObjectKind* outKind);
// First alive slot whose UID equals inUID exactly; the caller holds gStateMutex.
DeviceSlot* FindByUID (CFStringRef inUID);

// --- slot lifecycle (SlotLifecycle.cpp) ---
void PublishSlot (DeviceSlot* ioSlot);              // alive = 1, after every other field
void RetireSlot (DeviceSlot* ioSlot, UInt64 inNow); // alive = 0, then freeAfter
void FreeSlot (DeviceSlot* ioSlot);                 // ring under ioMutex, strings, used = 0

// --- named devices and leases (NamedDevices.cpp, DeviceSweep.cpp) ---
OSStatus AddOrRenewDevice (CFStringRef inValue);
void RemoveDevice (CFStringRef inUID);
void SweepDevices (void* inContext);
void NotifyDeviceListChanged (void);

// --- sample rate (SampleRate.cpp) ---
OSStatus RequestSampleRate (DeviceSlot* inSlot, Float64 inRate);

// --- per-object property tables (PlugInProperties.cpp, DeviceProperties.cpp,
// StreamProperties.cpp); called after the common checks of PropertyCalls.cpp ---
bool PlugIn_HasProperty (const AudioObjectPropertyAddress* inAddress);
bool PlugIn_IsSettable (const AudioObjectPropertyAddress* inAddress);
UInt32 PlugIn_DataSize (const AudioObjectPropertyAddress* inAddress);
OSStatus PlugIn_GetData (const AudioObjectPropertyAddress* inAddress, UInt32 inQualifierSize,
                         const void* inQualifier, UInt32 inDataSize, UInt32* outDataSize, void* outData);
OSStatus PlugIn_SetData (const AudioObjectPropertyAddress* inAddress, UInt32 inDataSize, const void* inData);

bool Device_HasProperty (const AudioObjectPropertyAddress* inAddress);
bool Device_IsSettable (const AudioObjectPropertyAddress* inAddress);
UInt32 Device_DataSize (const AudioObjectPropertyAddress* inAddress);
OSStatus Device_GetData (DeviceSlot* inSlot, const AudioObjectPropertyAddress* inAddress, UInt32 inDataSize,
                         UInt32* outDataSize, void* outData);
OSStatus Device_SetData (DeviceSlot* inSlot, const AudioObjectPropertyAddress* inAddress, UInt32 inDataSize,
                         const void* inData);

bool Stream_HasProperty (const AudioObjectPropertyAddress* inAddress);
bool Stream_IsSettable (const AudioObjectPropertyAddress* inAddress);
UInt32 Stream_DataSize (const AudioObjectPropertyAddress* inAddress);
OSStatus Stream_GetData (DeviceSlot* inSlot, bool inIsInput, const AudioObjectPropertyAddress* inAddress,
                         UInt32 inDataSize, UInt32* outDataSize, void* outData);
OSStatus Stream_SetData (DeviceSlot* inSlot, bool inIsInput, const AudioObjectPropertyAddress* inAddress,
                         UInt32 inDataSize, const void* inData);
bool IsOurFormat (const DeviceSlot* inSlot, const AudioStreamBasicDescription* inFormat);

// --- value helpers shared by the property tables (PropertyValues.cpp) ---
// Writes a fixed-size value: a buffer smaller than inSize is refused and *outDataSize
// left alone.
OSStatus WriteFixed (const void* inValue, UInt32 inSize, UInt32 inDataSize, UInt32* outDataSize, void* outData);
OSStatus WriteUInt32 (UInt32 inValue, UInt32 inDataSize, UInt32* outDataSize, void* outData);
// Hands out a string the caller owns: retained here, or "" when inString is null.
OSStatus WriteString (CFStringRef inString, UInt32 inDataSize, UInt32* outDataSize, void* outData);
// Writes as many whole entries of a list as the buffer holds; never an error.
OSStatus WriteList (const void* inEntries, UInt32 inEntrySize, UInt32 inCount, UInt32 inDataSize,
                    UInt32* outDataSize, void* outData);
// The stream format at inRate for inChannels interleaved 32-bit float channels.
AudioStreamBasicDescription MakeStreamFormat (Float64 inRate, UInt32 inChannels);
// Copies one retained string out of a slot under gStateMutex.
CFStringRef CopySlotString (CFStringRef const* inField);

// --- I/O ---
enum RingDirection
{
    kRingWrite,
    kRingRead
};
void RingTransfer (DeviceSlot* inSlot, UInt32 inFrames, Float32* ioBuffer, RingDirection inDirection,
                   Float64 inSampleTime);

// --- the interface functions, in the table's order ---
HRESULT AS_QueryInterface (void* inDriver, REFIID inUUID, LPVOID* outInterface);
ULONG AS_AddRef (void* inDriver);
ULONG AS_Release (void* inDriver);
OSStatus AS_Initialize (AudioServerPlugInDriverRef inDriver, AudioServerPlugInHostRef inHost);
OSStatus AS_CreateDevice (AudioServerPlugInDriverRef inDriver, CFDictionaryRef inDescription,
                          const AudioServerPlugInClientInfo* inClientInfo, AudioObjectID* outDeviceObjectID);
OSStatus AS_DestroyDevice (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID);
OSStatus AS_AddDeviceClient (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                             const AudioServerPlugInClientInfo* inClientInfo);
OSStatus AS_RemoveDeviceClient (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                const AudioServerPlugInClientInfo* inClientInfo);
OSStatus AS_PerformDeviceConfigurationChange (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                              UInt64 inChangeAction, void* inChangeInfo);
OSStatus AS_AbortDeviceConfigurationChange (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                            UInt64 inChangeAction, void* inChangeInfo);
Boolean AS_HasProperty (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t inClientProcessID,
                        const AudioObjectPropertyAddress* inAddress);
OSStatus AS_IsPropertySettable (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress,
                                Boolean* outIsSettable);
OSStatus AS_GetPropertyDataSize (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                 pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress,
                                 UInt32 inQualifierDataSize, const void* inQualifierData, UInt32* outDataSize);
OSStatus AS_GetPropertyData (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t inClientProcessID,
                             const AudioObjectPropertyAddress* inAddress, UInt32 inQualifierDataSize,
                             const void* inQualifierData, UInt32 inDataSize, UInt32* outDataSize, void* outData);
OSStatus AS_SetPropertyData (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t inClientProcessID,
                             const AudioObjectPropertyAddress* inAddress, UInt32 inQualifierDataSize,
                             const void* inQualifierData, UInt32 inDataSize, const void* inData);
OSStatus AS_StartIO (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID);
OSStatus AS_StopIO (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID);
OSStatus AS_GetZeroTimeStamp (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID,
                              Float64* outSampleTime, UInt64* outHostTime, UInt64* outSeed);
OSStatus AS_WillDoIOOperation (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                               UInt32 inClientID, UInt32 inOperationID, Boolean* outWillDo,
                               Boolean* outWillDoInPlace);
OSStatus AS_BeginIOOperation (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID,
                              UInt32 inOperationID, UInt32 inIOBufferFrameSize,
                              const AudioServerPlugInIOCycleInfo* inIOCycleInfo);
OSStatus AS_DoIOOperation (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                           AudioObjectID inStreamObjectID, UInt32 inClientID, UInt32 inOperationID,
                           UInt32 inIOBufferFrameSize, const AudioServerPlugInIOCycleInfo* inIOCycleInfo,
                           void* ioMainBuffer, void* ioSecondaryBuffer);
OSStatus AS_EndIOOperation (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID,
                            UInt32 inOperationID, UInt32 inIOBufferFrameSize,
                            const AudioServerPlugInIOCycleInfo* inIOCycleInfo);
