// Value writers shared by the property tables of the three kinds of object.

#include "DriverState.h"

#include <cstring>

// When the buffer is smaller than the value, this fails with a size error, writes nothing and
// leaves outDataSize untouched. A larger buffer receives only inSize bytes.
OSStatus WriteFixed (const void* inValue, UInt32 inSize, UInt32 inDataSize, UInt32* outDataSize, void* outData)
{
    if (inDataSize < inSize)
        return kAudioHardwareBadPropertySizeError;
    std::memcpy (outData, inValue, inSize);
    *outDataSize = inSize;
    return 0;
}

OSStatus WriteUInt32 (UInt32 inValue, UInt32 inDataSize, UInt32* outDataSize, void* outData)
{
    return WriteFixed (&inValue, sizeof (inValue), inDataSize, outDataSize, outData);
}

// The string is treated as owned by this call. On a size error it is released; on success the
// reference itself is written into the caller's buffer. A null string is written as the empty
// string.
OSStatus WriteString (CFStringRef inString, UInt32 inDataSize, UInt32* outDataSize, void* outData)
{
    if (inDataSize < sizeof (CFStringRef))
    {
        if (inString != nullptr)
            CFRelease (inString);
        return kAudioHardwareBadPropertySizeError;
    }
    CFStringRef value = inString != nullptr ? inString : CFSTR ("");
    return WriteFixed (&value, sizeof (value), inDataSize, outDataSize, outData);
}

OSStatus WriteList (const void* inEntries, UInt32 inEntrySize, UInt32 inCount, UInt32 inDataSize,
                    UInt32* outDataSize, void* outData)
{
    // Copies as many whole entries as fit and never fails. Example: with a 10-byte buffer, 4-byte
    // entries and 5 available, it writes 2 entries and reports 8 bytes.
    UInt32 count = inDataSize / inEntrySize;
    if (count > inCount)
        count = inCount;
    std::memcpy (outData, inEntries, static_cast<size_t> (count) * inEntrySize);
    *outDataSize = count * inEntrySize;
    return 0;
}

// Packed, interleaved 32-bit float with 4 bytes per channel in each frame, so 2 channels give
// 8-byte frames and packets of one frame.
AudioStreamBasicDescription MakeStreamFormat (Float64 inRate, UInt32 inChannels)
{
    AudioStreamBasicDescription format;
    std::memset (&format, 0, sizeof (format));
    format.mSampleRate = inRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = 4 * inChannels;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 4 * inChannels;
    format.mChannelsPerFrame = inChannels;
    format.mBitsPerChannel = 32;
    return format;
}

// Strings are retained inside the lock, so a concurrent free of the slot cannot pull
// them away; the retained copy belongs to whoever asked.
CFStringRef CopySlotString (CFStringRef const* inField)
{
    pthread_mutex_lock (&gStateMutex);
    CFStringRef value = *inField;
    if (value != nullptr)
        CFRetain (value);
    pthread_mutex_unlock (&gStateMutex);
    return value;
}
