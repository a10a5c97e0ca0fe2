// Properties of a device (the default device or a named one).

#include "DriverIdentity.h"
#include "DriverState.h"

#include <cstring>

// True only for the input and output scopes. The five selectors gated by this exist there and not
// in the global scope.
static bool IsInOrOutScope (const AudioObjectPropertyAddress* inAddress)
{
    return inAddress->mScope == kAudioObjectPropertyScopeInput
           || inAddress->mScope == kAudioObjectPropertyScopeOutput;
}

// The streams a device owns in a scope: both in the global scope, one side in the
// input or output scope, none in any other scope.
static UInt32 StreamsInScope (const DeviceSlot* inSlot, AudioObjectPropertyScope inScope, AudioObjectID* outIDs)
{
    // A null slot gives 0 for both IDs. Device_DataSize relies on this to count streams without a
    // slot.
    const AudioObjectID inputID = inSlot != nullptr ? inSlot->inputStreamID.load (std::memory_order_relaxed) : 0;
    const AudioObjectID outputID = inSlot != nullptr ? inSlot->outputStreamID.load (std::memory_order_relaxed) : 0;
    switch (inScope)
    {
        case kAudioObjectPropertyScopeGlobal:
            outIDs[0] = inputID;
            outIDs[1] = outputID;
            return 2;
        case kAudioObjectPropertyScopeInput:
            outIDs[0] = inputID;
            return 1;
        case kAudioObjectPropertyScopeOutput:
            outIDs[0] = outputID;
            return 1;
        default:
            return 0;
    }
}

// Twenty selectors exist in every scope and five more only in the input or output scope; any other
// selector is absent.
bool Device_HasProperty (const AudioObjectPropertyAddress* inAddress)
{
    switch (inAddress->mSelector)
    {
        case kAudioObjectPropertyBaseClass:
        case kAudioObjectPropertyClass:
        case kAudioObjectPropertyOwner:
        case kAudioObjectPropertyName:
        case kAudioObjectPropertyManufacturer:
        case kAudioObjectPropertyOwnedObjects:
        case kAudioDevicePropertyStreams:
        case kAudioObjectPropertyControlList:
        case kAudioDevicePropertyDeviceUID:
        case kAudioDevicePropertyModelUID:
        case kAudioDevicePropertyTransportType:
        case kAudioDevicePropertyRelatedDevices:
        case kAudioDevicePropertyClockDomain:
        case kAudioDevicePropertyClockIsStable:
        case kAudioDevicePropertyDeviceIsAlive:
        case kAudioDevicePropertyDeviceIsRunning:
        case kAudioDevicePropertyIsHidden:
        case kAudioDevicePropertyZeroTimeStampPeriod:
        case kAudioDevicePropertyNominalSampleRate:
        case kAudioDevicePropertyAvailableNominalSampleRates:
            return true;
        case kAudioDevicePropertyDeviceCanBeDefaultDevice:
        case kAudioDevicePropertyDeviceCanBeDefaultSystemDevice:
        case kAudioDevicePropertyLatency:
        case kAudioDevicePropertySafetyOffset:
        case kAudioDevicePropertyPreferredChannelsForStereo:
            return IsInOrOutScope (inAddress);
        default:
            return false;
    }
}

// Nominal sample rate is the only settable property, in any scope.
bool Device_IsSettable (const AudioObjectPropertyAddress* inAddress)
{
    return inAddress->mSelector == kAudioDevicePropertyNominalSampleRate;
}

// Sizes follow the same selectors. Streams are counted by scope: the global scope gives 2 IDs, or
// 8 bytes; input or output gives 4 bytes; any other scope gives 0. Selectors not listed take a
// UInt32, and the stereo pair takes two.
UInt32 Device_DataSize (const AudioObjectPropertyAddress* inAddress)
{
    switch (inAddress->mSelector)
    {
        case kAudioObjectPropertyOwnedObjects:
        case kAudioDevicePropertyStreams:
        {
            AudioObjectID ids[2];
            // Only the count is needed here, so no slot is passed and the ids array is left
            // unused.
            return StreamsInScope (nullptr, inAddress->mScope, ids) * sizeof (AudioObjectID);
        }
        case kAudioObjectPropertyControlList:
            return 0;
        case kAudioObjectPropertyName:
        case kAudioObjectPropertyManufacturer:
        case kAudioDevicePropertyDeviceUID:
        case kAudioDevicePropertyModelUID:
            return sizeof (CFStringRef);
        case kAudioDevicePropertyNominalSampleRate:
            return sizeof (Float64);
        case kAudioDevicePropertyAvailableNominalSampleRates:
            // Four ranges, one for each entry of kSampleRates.
            return 4 * sizeof (AudioValueRange);
        case kAudioDevicePropertyPreferredChannelsForStereo:
            return 2 * sizeof (UInt32);
        default:
            return sizeof (UInt32);
    }
}

// Answers each selector by handing its value, with the caller's buffer size, to one of the Write
// helpers. Name and UID come from the slot through CopySlotString, while manufacturer and model
// UID are constant strings.
OSStatus Device_GetData (DeviceSlot* inSlot, const AudioObjectPropertyAddress* inAddress, UInt32 inDataSize,
                         UInt32* outDataSize, void* outData)
{
    const AudioObjectID deviceID = inSlot->deviceID.load (std::memory_order_relaxed);
    switch (inAddress->mSelector)
    {
        case kAudioObjectPropertyBaseClass:
            return WriteUInt32 (kAudioObjectClassID, inDataSize, outDataSize, outData);
        case kAudioObjectPropertyClass:
            return WriteUInt32 (kAudioDeviceClassID, inDataSize, outDataSize, outData);
        case kAudioObjectPropertyOwner:
            return WriteUInt32 (kAudioObjectPlugInObject, inDataSize, outDataSize, outData);
        case kAudioObjectPropertyName:
            return WriteString (CopySlotString (&inSlot->name), inDataSize, outDataSize, outData);
        case kAudioObjectPropertyManufacturer:
            return WriteString (CFSTR (VANTREL_DRIVER_MANUFACTURER), inDataSize, outDataSize, outData);
        case kAudioObjectPropertyOwnedObjects:
        case kAudioDevicePropertyStreams:
        {
            AudioObjectID ids[2];
            const UInt32 count = StreamsInScope (inSlot, inAddress->mScope, ids);
            return WriteList (ids, sizeof (AudioObjectID), count, inDataSize, outDataSize, outData);
        }
        // The control list is empty: the size is set to 0 and no data is written.
        case kAudioObjectPropertyControlList:
            *outDataSize = 0;
            return 0;
        case kAudioDevicePropertyDeviceUID:
            return WriteString (CopySlotString (&inSlot->uid), inDataSize, outDataSize, outData);
        case kAudioDevicePropertyModelUID:
            return WriteString (CFSTR (VANTREL_DRIVER_MODEL_UID), inDataSize, outDataSize, outData);
        case kAudioDevicePropertyTransportType:
            return WriteUInt32 (kAudioDeviceTransportTypeVirtual, inDataSize, outDataSize, outData);
        case kAudioDevicePropertyRelatedDevices:
            // The device lists itself as its only related device, using the ID loaded at the top.
            return WriteList (&deviceID, sizeof (AudioObjectID), 1, inDataSize, outDataSize, outData);
        case kAudioDevicePropertyClockDomain:
            return WriteUInt32 (0, inDataSize, outDataSize, outData);
        case kAudioDevicePropertyClockIsStable:
            return WriteUInt32 (1, inDataSize, outDataSize, outData);
        case kAudioDevicePropertyDeviceIsAlive:
            return WriteUInt32 (inSlot->alive.load (std::memory_order_acquire) != 0 ? 1 : 0, inDataSize,
                                outDataSize, outData);
        case kAudioDevicePropertyDeviceIsRunning:
        {
            // ioRunCount and sampleRate are read under gStateMutex. The stream IDs, channel count
            // and alive flag are atomics loaded without taking the lock.
            pthread_mutex_lock (&gStateMutex);
            const UInt32 running = inSlot->ioRunCount != 0 ? 1 : 0;
            pthread_mutex_unlock (&gStateMutex);
            return WriteUInt32 (running, inDataSize, outDataSize, outData);
        }
        case kAudioDevicePropertyIsHidden:
            return WriteUInt32 (0, inDataSize, outDataSize, outData);
        case kAudioDevicePropertyZeroTimeStampPeriod:
            // The zero time stamp period equals the ring length, kRingFrames frames.
            return WriteUInt32 (kRingFrames, inDataSize, outDataSize, outData);
        case kAudioDevicePropertyNominalSampleRate:
        {
            pthread_mutex_lock (&gStateMutex);
            const Float64 rate = inSlot->sampleRate;
            pthread_mutex_unlock (&gStateMutex);
            return WriteFixed (&rate, sizeof (rate), inDataSize, outDataSize, outData);
        }
        case kAudioDevicePropertyAvailableNominalSampleRates:
        {
            AudioValueRange ranges[4];
            for (int i = 0; i < 4; ++i)
                ranges[i] = { kSampleRates[i], kSampleRates[i] };
            return WriteList (ranges, sizeof (AudioValueRange), 4, inDataSize, outDataSize, outData);
        }
        // The device can be the default device but not the default system device, and it reports 0
        // latency and 0 safety offset.
        case kAudioDevicePropertyDeviceCanBeDefaultDevice:
            return WriteUInt32 (1, inDataSize, outDataSize, outData);
        case kAudioDevicePropertyDeviceCanBeDefaultSystemDevice:
        case kAudioDevicePropertyLatency:
        case kAudioDevicePropertySafetyOffset:
            return WriteUInt32 (0, inDataSize, outDataSize, outData);
        case kAudioDevicePropertyPreferredChannelsForStereo:
        {
            // The preferred stereo pair is channels 1 and 2, or 1 and 1 on a single-channel
            // device; a 24-channel device therefore gives {1, 2}.
            const UInt32 pair[2] = { 1, inSlot->channels.load (std::memory_order_relaxed) == 1 ? 1u : 2u };
            return WriteFixed (pair, sizeof (pair), inDataSize, outDataSize, outData);
        }
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

// The selector is tested before the size; the rate itself changes only when the
// server performs the configuration change it is asked for.
OSStatus Device_SetData (DeviceSlot* inSlot, const AudioObjectPropertyAddress* inAddress, UInt32 inDataSize,
                         const void* inData)
{
    // Because the selector is checked first, a write of the wrong size to any other property
    // reports unknown property, not bad size.
    if (inAddress->mSelector != kAudioDevicePropertyNominalSampleRate)
        return kAudioHardwareUnknownPropertyError;
    if (inDataSize != sizeof (Float64))
        return kAudioHardwareBadPropertySizeError;
    Float64 rate = 0.0;
    // Copying through memcpy avoids assuming that inData is aligned for a Float64.
    std::memcpy (&rate, inData, sizeof (rate));
    // This function checks only the selector and the size, and any judgement of the rate value is
    // left to RequestSampleRate.
    return RequestSampleRate (inSlot, rate);
}
