/*
 * Answers a handful of device properties in the server, mostly by turning a device-level request
 * into reads of the driver device or its streams through the DriverQueries helpers.
 * deviceHasProperty gates every entry point: a device whose driver no longer answers for its class
 * has no properties, the stream configuration exists only in input or output scope, and the two
 * format selectors only where that scope has a stream. Format reads, writes and settability are
 * forwarded to the scope's first stream in global scope. Only a buffer-size write changes server
 * state, through setBufferFrames, and it notifies the device's listeners when the size really
 * changed.
 */
#include "DeviceProperties.h"

#include "DriverQueries.h"
#include "Listeners.h"

#include <cstddef>
#include <cstring>
#include <unistd.h>

namespace audioserver
{
namespace
{

bool isScopedFormat(AudioObjectPropertySelector selector)
{
    return selector == kAudioDevicePropertyStreamFormat || selector == kAudioStreamPropertyPhysicalFormat;
}

// Inactive streams are dropped, so the configuration describes only streams that carry data.
std::vector<StreamInfo> activeStreams(const Device& device, Direction direction)
{
    std::vector<StreamInfo> result;
    for (const StreamInfo& stream : deviceStreams(device.driver, device.driverID, direction))
        if (stream.active)
            result.push_back(stream);
    return result;
}

// The first stream in the address's scope, for the device-level format; false when there is none.
bool firstStream(const Device& device, AudioObjectPropertyScope scope, AudioObjectID& driverStream)
{
    // Scopes other than input and output have no streams and give false.
    Direction direction;
    if (! directionOf(scope, direction))
        return false;
    const std::vector<AudioObjectID> ids =
        driverReadIDs(device.driver, device.driverID, kAudioDevicePropertyStreams, scope);
    if (ids.empty())
        return false;
    driverStream = ids.front();
    return true;
}

UInt32 configurationSize(size_t streams)
{
    // The list header plus one AudioBuffer per stream; with zero streams it is just the header.
    return UInt32(offsetof(AudioBufferList, mBuffers) + streams * sizeof(AudioBuffer));
}

Float64 nominalRate(const Device& device)
{
    const AudioObjectPropertyAddress address { kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal,
                                               kAudioObjectPropertyElementMain };
    Float64 rate = 0;
    // Zero when the rate cannot be read in full.
    return driverRead(device.driver, device.driverID, address, sizeof rate, &rate) ? rate : 0.0;
}

template <typename T>
OSStatus writeValue(const T& value, UInt32* ioSize, void* outData)
{
    // A buffer that is too small gets an error and nothing is written; otherwise *ioSize becomes
    // the exact size written.
    if (*ioSize < sizeof value)
        return kAudioHardwareBadPropertySizeError;
    std::memcpy(outData, &value, sizeof value);
    *ioSize = sizeof value;
    return 0;
}

} // namespace

bool isServerDeviceProperty(AudioObjectPropertySelector selector)
{
    switch (selector)
    {
        case kAudioDevicePropertyStreamConfiguration:
        case kAudioDevicePropertyStreamFormat:
        case kAudioStreamPropertyPhysicalFormat:
        case kAudioDevicePropertyBufferFrameSize:
        case kAudioDevicePropertyBufferFrameSizeRange:
        case kAudioDevicePropertyActualSampleRate:
        case kAudioDevicePropertyDeviceIsRunningSomewhere:
            return true;
        default:
            return false;
    }
}

bool deviceHasProperty(Device& device, const AudioObjectPropertyAddress& address)
{
    // A device that its driver no longer publishes has no properties at all.
    const AudioObjectPropertyAddress classAddress { kAudioObjectPropertyClass, kAudioObjectPropertyScopeGlobal,
                                                    kAudioObjectPropertyElementMain };
    if (! (*device.driver->ref)->HasProperty(device.driver->ref, device.driverID, getpid(), &classAddress))
        return false;
    Direction direction;
    AudioObjectID stream = 0;
    if (address.mSelector == kAudioDevicePropertyStreamConfiguration)
        return directionOf(address.mScope, direction);
    if (isScopedFormat(address.mSelector))
        return firstStream(device, address.mScope, stream);
    return isServerDeviceProperty(address.mSelector);
}

OSStatus deviceIsPropertySettable(Device& device, const AudioObjectPropertyAddress& address, Boolean* outIsSettable)
{
    if (! deviceHasProperty(device, address))
        return kAudioHardwareUnknownPropertyError;
    AudioObjectID stream = 0;
    if (isScopedFormat(address.mSelector) && firstStream(device, address.mScope, stream))
    {
        const AudioObjectPropertyAddress streamAddress { address.mSelector, kAudioObjectPropertyScopeGlobal,
                                                         kAudioObjectPropertyElementMain };
        // Whether a format can be set is the driver stream's answer, not the server's.
        return (*device.driver->ref)
            ->IsPropertySettable(device.driver->ref, stream, getpid(), &streamAddress, outIsSettable);
    }
    *outIsSettable = address.mSelector == kAudioDevicePropertyBufferFrameSize;
    return 0;
}

OSStatus deviceGetPropertyDataSize(Device& device, const AudioObjectPropertyAddress& address, UInt32* outSize)
{
    if (! deviceHasProperty(device, address))
        return kAudioHardwareUnknownPropertyError;
    Direction direction = Direction::input;
    switch (address.mSelector)
    {
        case kAudioDevicePropertyStreamConfiguration:
            // deviceHasProperty has already required input or output scope here, so direction is
            // always set.
            directionOf(address.mScope, direction);
            *outSize = configurationSize(activeStreams(device, direction).size());
            return 0;
        case kAudioDevicePropertyStreamFormat:
        case kAudioStreamPropertyPhysicalFormat:
            *outSize = sizeof(AudioStreamBasicDescription);
            return 0;
        case kAudioDevicePropertyBufferFrameSizeRange:
            *outSize = sizeof(AudioValueRange);
            return 0;
        case kAudioDevicePropertyActualSampleRate:
            *outSize = sizeof(Float64);
            return 0;
        default:
            *outSize = sizeof(UInt32);
            return 0;
    }
}

OSStatus deviceGetPropertyData(Device& device, const AudioObjectPropertyAddress& address, UInt32* ioSize,
                               void* outData)
{
    if (! deviceHasProperty(device, address))
        return kAudioHardwareUnknownPropertyError;
    switch (address.mSelector)
    {
        case kAudioDevicePropertyStreamConfiguration:
        {
            Direction direction = Direction::input;
            directionOf(address.mScope, direction);
            const std::vector<StreamInfo> streams = activeStreams(device, direction);
            const UInt32 size = configurationSize(streams.size());
            if (*ioSize < size)
                return kAudioHardwareBadPropertySizeError;
            auto* bytes = static_cast<char*>(outData);
            const UInt32 count = UInt32(streams.size());
            std::memcpy(bytes, &count, sizeof count);
            for (size_t i = 0; i < streams.size(); ++i)
            {
                // Each buffer gives only its channel count; the byte size and data pointer stay
                // zero, since this is a layout, not audio.
                const AudioBuffer buffer { streams[i].channels, 0, nullptr };
                // Written byte-wise at the AudioBufferList offsets, so outData need not be aligned
                // for AudioBufferList.
                std::memcpy(bytes + offsetof(AudioBufferList, mBuffers) + i * sizeof(AudioBuffer), &buffer,
                            sizeof buffer);
            }
            *ioSize = size;
            return 0;
        }
        case kAudioDevicePropertyStreamFormat:
        case kAudioStreamPropertyPhysicalFormat:
        {
            AudioObjectID stream = 0;
            firstStream(device, address.mScope, stream);
            const AudioObjectPropertyAddress streamAddress { address.mSelector, kAudioObjectPropertyScopeGlobal,
                                                             kAudioObjectPropertyElementMain };
            AudioStreamBasicDescription format {};
            if (*ioSize < sizeof format)
                return kAudioHardwareBadPropertySizeError;
            UInt32 got = 0;
            const OSStatus status = (*device.driver->ref)
                                        ->GetPropertyData(device.driver->ref, stream, getpid(), &streamAddress, 0,
                                                          nullptr, sizeof format, &got, &format);
            if (status != 0)
                return status;
            return writeValue(format, ioSize, outData);
        }
        case kAudioDevicePropertyBufferFrameSize:
            // The size is read through the server call for the device's client ID, not from the
            // Device directly.
            return writeValue(AudioServer_GetIOBufferFrameSize(device.clientID), ioSize, outData);
        case kAudioDevicePropertyBufferFrameSizeRange:
            return writeValue(AudioValueRange { Float64(kAudioServerMinIOBufferFrameSize),
                                                Float64(kAudioServerMaxIOBufferFrameSize) },
                              ioSize, outData);
        case kAudioDevicePropertyActualSampleRate:
            // The zero-timestamp clock of the drivers runs exactly at the nominal rate.
            return writeValue(nominalRate(device), ioSize, outData);
        case kAudioDevicePropertyDeviceIsRunningSomewhere:
        {
            UInt32 running = 0;
            // On a failed read running stays 0, so the answer then rests on the server's own
            // engine.
            driverReadUInt32(device.driver, device.driverID, kAudioDevicePropertyDeviceIsRunning,
                             kAudioObjectPropertyScopeGlobal, running);
            // One when either the driver reports the device running or the server's engine for it
            // is on.
            return writeValue(UInt32(running != 0 || ioRunning(device) ? 1 : 0), ioSize, outData);
        }
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus deviceSetPropertyData(Device& device, const AudioObjectPropertyAddress& address, UInt32 size,
                               const void* data)
{
    if (! deviceHasProperty(device, address))
        return kAudioHardwareUnknownPropertyError;
    if (isScopedFormat(address.mSelector))
    {
        AudioObjectID stream = 0;
        firstStream(device, address.mScope, stream);
        const AudioObjectPropertyAddress streamAddress { address.mSelector, kAudioObjectPropertyScopeGlobal,
                                                         kAudioObjectPropertyElementMain };
        return (*device.driver->ref)
            ->SetPropertyData(device.driver->ref, stream, getpid(), &streamAddress, 0, nullptr, size, data);
    }
    if (address.mSelector != kAudioDevicePropertyBufferFrameSize)
        return kAudioHardwareIllegalOperationError;
    if (size != sizeof(UInt32))
        return kAudioHardwareBadPropertySizeError;
    UInt32 frames = 0;
    std::memcpy(&frames, data, sizeof frames);
    bool changed = false;
    if (const OSStatus status = setBufferFrames(device, frames, changed); status != 0)
        return status;
    if (changed)
        notifyListeners(device.clientID, kAudioDevicePropertyBufferFrameSize);
    return 0;
}

} // namespace audioserver
