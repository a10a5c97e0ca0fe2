/*
 * Small wrappers over a driver's interface table, all querying as the current process. driverRead
 * counts a read as successful only when exactly the requested bytes come back, and the other
 * helpers build on it. driverReadIDs returns ID lists, from which publishedDevices and
 * registerObjects walk every device and its streams so each gets a client ID, and deviceStreams
 * reads each stream's format and active flag. directionOf turns a scope into a Direction.
 */
#include "DriverQueries.h"

#include <unistd.h>

namespace audioserver
{

bool driverRead(const Driver* driver, AudioObjectID driverID, const AudioObjectPropertyAddress& address, UInt32 size,
                void* out)
{
    UInt32 got = 0;
    // A short read counts as failure, as does any error from the driver.
    return (*driver->ref)->GetPropertyData(driver->ref, driverID, getpid(), &address, 0, nullptr, size, &got, out)
               == 0
           && got == size;
}

bool driverReadUInt32(const Driver* driver, AudioObjectID driverID, AudioObjectPropertySelector selector,
                      AudioObjectPropertyScope scope, UInt32& value)
{
    const AudioObjectPropertyAddress address { selector, scope, kAudioObjectPropertyElementMain };
    // HasProperty is asked first, so a property the object lacks gives false without a data
    // request.
    return (*driver->ref)->HasProperty(driver->ref, driverID, getpid(), &address)
           && driverRead(driver, driverID, address, sizeof value, &value);
}

std::vector<AudioObjectID> driverReadIDs(const Driver* driver, AudioObjectID driverID,
                                         AudioObjectPropertySelector selector, AudioObjectPropertyScope scope)
{
    const AudioObjectPropertyAddress address { selector, scope, kAudioObjectPropertyElementMain };
    auto* table = *driver->ref;
    UInt32 size = 0;
    // Size first, then data. With 12 bytes reported and 4-byte IDs, three slots are made; a failed
    // query or an empty list gives an empty result.
    if (table->GetPropertyDataSize(driver->ref, driverID, getpid(), &address, 0, nullptr, &size) != 0)
        return {};
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    UInt32 got = 0;
    if (ids.empty()
        || table->GetPropertyData(driver->ref, driverID, getpid(), &address, 0, nullptr, size, &got, ids.data()) != 0)
        return {};
    // Trimmed to what the driver actually returned; if it wrote 8 of 12 bytes, two IDs remain.
    ids.resize(got / sizeof(AudioObjectID));
    return ids;
}

void registerObjects(Driver* driver)
{
    // Gives every published device and each of its streams a client ID.
    for (AudioObjectID device : driverReadIDs(driver, kAudioObjectPlugInObject, kAudioPlugInPropertyDeviceList))
    {
        toClientID(driver, device);
        for (AudioObjectID stream : driverReadIDs(driver, device, kAudioDevicePropertyStreams))
            toClientID(driver, stream);
    }
}

std::vector<AudioObjectID> publishedDevices()
{
    std::vector<AudioObjectID> result;
    for (Driver* driver : loadedDrivers())
    {
        for (AudioObjectID device : driverReadIDs(driver, kAudioObjectPlugInObject, kAudioPlugInPropertyDeviceList))
        {
            // The result holds client IDs in driver load order, then driver list order; the
            // streams are mapped as well, so stream lookups by client ID also work.
            result.push_back(toClientID(driver, device));
            for (AudioObjectID stream : driverReadIDs(driver, device, kAudioDevicePropertyStreams))
                toClientID(driver, stream);
        }
    }
    return result;
}

std::vector<StreamInfo> deviceStreams(const Driver* driver, AudioObjectID driverDevice, Direction direction)
{
    std::vector<StreamInfo> result;
    const AudioObjectPropertyScope scope =
        direction == Direction::input ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput;
    for (AudioObjectID id : driverReadIDs(driver, driverDevice, kAudioDevicePropertyStreams, scope))
    {
        StreamInfo info;
        info.driverID = id;
        const AudioObjectPropertyAddress format { kAudioStreamPropertyVirtualFormat, kAudioObjectPropertyScopeGlobal,
                                                  kAudioObjectPropertyElementMain };
        if (driverRead(driver, id, format, sizeof info.format, &info.format))
            info.channels = info.format.mChannelsPerFrame;
        UInt32 active = 1;
        // The flag is assigned only when the property exists and reads in full.
        if (driverReadUInt32(driver, id, kAudioStreamPropertyIsActive, kAudioObjectPropertyScopeGlobal, active))
            info.active = active != 0;
        result.push_back(info);
    }
    return result;
}

bool directionOf(AudioObjectPropertyScope scope, Direction& direction)
{
    // On false, direction is left as the caller had it.
    if (scope == kAudioObjectPropertyScopeInput)
        direction = Direction::input;
    else if (scope == kAudioObjectPropertyScopeOutput)
        direction = Direction::output;
    else
        return false;
    return true;
}

} // namespace audioserver
