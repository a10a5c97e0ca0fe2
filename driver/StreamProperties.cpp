// Properties of a device's input and output stream. Both streams answer the same set.

#include "DriverState.h"

#include <cstring>

// Answers which selectors a stream publishes. The list matches the cases Stream_GetData handles,
// so a selector added here needs a case there, or reading it returns
// kAudioHardwareUnknownPropertyError.
bool Stream_HasProperty (const AudioObjectPropertyAddress* inAddress)
{
    switch (inAddress->mSelector)
    {
        case kAudioObjectPropertyBaseClass:
        case kAudioObjectPropertyClass:
        case kAudioObjectPropertyOwner:
        case kAudioObjectPropertyName:
        case kAudioObjectPropertyOwnedObjects:
        case kAudioStreamPropertyIsActive:
        case kAudioStreamPropertyDirection:
        case kAudioStreamPropertyTerminalType:
        case kAudioStreamPropertyStartingChannel:
        case kAudioStreamPropertyLatency:
        case kAudioStreamPropertyVirtualFormat:
        case kAudioStreamPropertyPhysicalFormat:
        case kAudioStreamPropertyAvailableVirtualFormats:
        case kAudioStreamPropertyAvailablePhysicalFormats:
            return true;
        default:
            return false;
    }
}

// Only the two format selectors and the active flag are writable, matching the cases
// Stream_SetData accepts.
bool Stream_IsSettable (const AudioObjectPropertyAddress* inAddress)
{
    switch (inAddress->mSelector)
    {
        case kAudioStreamPropertyVirtualFormat:
        case kAudioStreamPropertyPhysicalFormat:
        case kAudioStreamPropertyIsActive:
            return true;
        default:
            return false;
    }
}

// Sizes reported before a read. The owned-object list is empty, so its size is 0. The
// available-format lists hold one ranged description per rate, four in all, matching the array
// Stream_GetData fills. Every other case in Stream_GetData writes through WriteUInt32, so the
// default UInt32 size fits them.
UInt32 Stream_DataSize (const AudioObjectPropertyAddress* inAddress)
{
    switch (inAddress->mSelector)
    {
        case kAudioObjectPropertyName:
            return sizeof (CFStringRef);
        case kAudioObjectPropertyOwnedObjects:
            return 0;
        case kAudioStreamPropertyVirtualFormat:
        case kAudioStreamPropertyPhysicalFormat:
            return sizeof (AudioStreamBasicDescription);
        case kAudioStreamPropertyAvailableVirtualFormats:
        case kAudioStreamPropertyAvailablePhysicalFormats:
            return 4 * sizeof (AudioStreamRangedDescription);
        default:
            return sizeof (UInt32);
    }
}

// Reads the rate under gStateMutex, the lock that also guards the active flags. The channel count,
// by contrast, is an atomic read without it.
static Float64 SlotRate (const DeviceSlot* inSlot)
{
    pthread_mutex_lock (&gStateMutex);
    const Float64 rate = inSlot->sampleRate;
    pthread_mutex_unlock (&gStateMutex);
    return rate;
}

OSStatus Stream_GetData (DeviceSlot* inSlot, bool inIsInput, const AudioObjectPropertyAddress* inAddress,
                         UInt32 inDataSize, UInt32* outDataSize, void* outData)
{
    // Loaded once before the switch, so both format cases build their descriptions with the same
    // count.
    const UInt32 channels = inSlot->channels.load (std::memory_order_relaxed);
    switch (inAddress->mSelector)
    {
        case kAudioObjectPropertyBaseClass:
            return WriteUInt32 (kAudioObjectClassID, inDataSize, outDataSize, outData);
        case kAudioObjectPropertyClass:
            return WriteUInt32 (kAudioStreamClassID, inDataSize, outDataSize, outData);
        case kAudioObjectPropertyOwner:
            return WriteUInt32 (inSlot->deviceID.load (std::memory_order_relaxed), inDataSize, outDataSize, outData);
        case kAudioObjectPropertyName:
            return WriteString (CopySlotString (inIsInput ? &inSlot->inputStreamName : &inSlot->outputStreamName),
                                inDataSize, outDataSize, outData);
        // The stream owns no objects, so the reply is empty and outData is left untouched.
        case kAudioObjectPropertyOwnedObjects:
            *outDataSize = 0;
            return 0;
        case kAudioStreamPropertyIsActive:
        {
            pthread_mutex_lock (&gStateMutex);
            // The flags are stored as UInt8 and widened to the UInt32 the property carries.
            const UInt32 active = inIsInput ? inSlot->inputActive : inSlot->outputActive;
            pthread_mutex_unlock (&gStateMutex);
            return WriteUInt32 (active, inDataSize, outDataSize, outData);
        }
        case kAudioStreamPropertyDirection:
            // Direction is 1 for the input stream and 0 for the output stream.
            return WriteUInt32 (inIsInput ? 1 : 0, inDataSize, outDataSize, outData);
        case kAudioStreamPropertyTerminalType:
            return WriteUInt32 (kAudioStreamTerminalTypeLine, inDataSize, outDataSize, outData);
        case kAudioStreamPropertyStartingChannel:
            // The stream's channel numbering starts at 1.
            return WriteUInt32 (1, inDataSize, outDataSize, outData);
        case kAudioStreamPropertyLatency:
            return WriteUInt32 (0, inDataSize, outDataSize, outData);
        case kAudioStreamPropertyVirtualFormat:
        // Virtual and physical formats are the same description, built from the current rate and
        // the slot's channel count.
        case kAudioStreamPropertyPhysicalFormat:
        {
            const AudioStreamBasicDescription format = MakeStreamFormat (SlotRate (inSlot), channels);
            return WriteFixed (&format, sizeof (format), inDataSize, outDataSize, outData);
        }
        case kAudioStreamPropertyAvailableVirtualFormats:
        case kAudioStreamPropertyAvailablePhysicalFormats:
        {
            // Each entry pins one rate: its range has equal minimum and maximum, so a client sees
            // four separate rates rather than a span.
            AudioStreamRangedDescription formats[4];
            for (int i = 0; i < 4; ++i)
            {
                formats[i].mFormat = MakeStreamFormat (kSampleRates[i], channels);
                formats[i].mSampleRateRange = { kSampleRates[i], kSampleRates[i] };
            }
            return WriteList (formats, sizeof (AudioStreamRangedDescription), 4, inDataSize, outDataSize, outData);
        }
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

// Only the rate of a format can change: channels, sample type and layout are fixed.
bool IsOurFormat (const DeviceSlot* inSlot, const AudioStreamBasicDescription* inFormat)
{
    // Accepts only linear PCM with the float flag, 32 bits per channel, the slot's channel count,
    // and a rate SampleRateIndex finds (a negative index rejects it). Other fields, such as bytes
    // per frame, are not compared.
    return inFormat->mFormatID == kAudioFormatLinearPCM && (inFormat->mFormatFlags & kAudioFormatFlagIsFloat) != 0
           && inFormat->mChannelsPerFrame == inSlot->channels.load (std::memory_order_relaxed)
           && inFormat->mBitsPerChannel == 32 && SampleRateIndex (inFormat->mSampleRate) >= 0;
}

static OSStatus SetActive (DeviceSlot* inSlot, bool inIsInput, UInt32 inDataSize, const void* inData)
{
    // A payload of any size other than one UInt32 is refused before the copy, so memcpy never
    // reads past inData.
    if (inDataSize != sizeof (UInt32))
        return kAudioHardwareBadPropertySizeError;
    UInt32 value = 0;
    // Copied with memcpy so the read does not depend on inData's alignment.
    std::memcpy (&value, inData, sizeof (value));

    pthread_mutex_lock (&gStateMutex);
    UInt8* flag = inIsInput ? &inSlot->inputActive : &inSlot->outputActive;
    const UInt8 previous = *flag;
    *flag = value != 0 ? 1 : 0;
    const bool changed = *flag != previous;
    // The stream ID is read while the lock is still held, together with the flag it belongs to.
    const AudioObjectID streamID =
        (inIsInput ? inSlot->inputStreamID : inSlot->outputStreamID).load (std::memory_order_relaxed);
    pthread_mutex_unlock (&gStateMutex);

    // Listeners are told only when the flag actually flipped. The host is called after gStateMutex
    // is released, so the lock is not held during the call.
    if (changed && gHost != nullptr)
    {
        const AudioObjectPropertyAddress address = { kAudioStreamPropertyIsActive, kAudioObjectPropertyScopeGlobal,
                                                     kAudioObjectPropertyElementMain };
        (void) gHost->PropertiesChanged (gHost, streamID, 1, &address);
    }
    return 0;
}

OSStatus Stream_SetData (DeviceSlot* inSlot, bool inIsInput, const AudioObjectPropertyAddress* inAddress,
                         UInt32 inDataSize, const void* inData)
{
    switch (inAddress->mSelector)
    {
        case kAudioStreamPropertyVirtualFormat:
        case kAudioStreamPropertyPhysicalFormat:
        {
            // The whole description must be present; a write of any other size is refused before
            // anything is copied.
            if (inDataSize != sizeof (AudioStreamBasicDescription))
                return kAudioHardwareBadPropertySizeError;
            AudioStreamBasicDescription format;
            std::memcpy (&format, inData, sizeof (format));
            if (! IsOurFormat (inSlot, &format))
                return kAudioDeviceUnsupportedFormatError;
            // Only the rate can differ from the current format, so applying a format reduces to a
            // rate request, whose status becomes the result.
            return RequestSampleRate (inSlot, format.mSampleRate);
        }
        case kAudioStreamPropertyIsActive:
            return SetActive (inSlot, inIsInput, inDataSize, inData);
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}
