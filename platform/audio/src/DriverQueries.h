// What the server asks of its drivers on its own behalf: device lists, streams, values. Each
// call goes straight to the driver's table with the driver's own object IDs.
#pragma once

#include "Server.h"

namespace audioserver
{

// Reads a fixed-size value; false when the driver refuses or answers another size.
bool driverRead(const Driver* driver, AudioObjectID driverID, const AudioObjectPropertyAddress& address, UInt32 size,
                void* out);
bool driverReadUInt32(const Driver* driver, AudioObjectID driverID, AudioObjectPropertySelector selector,
                      AudioObjectPropertyScope scope, UInt32& value);

// A list of object IDs (driver's IDs); empty when the driver refuses.
std::vector<AudioObjectID> driverReadIDs(const Driver* driver, AudioObjectID driverID,
                                         AudioObjectPropertySelector selector,
                                         AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal);

// The devices every loaded driver publishes, as client IDs, in load order then list order.
// Each device and its streams get their client IDs here, so an ID is valid from the moment its
// driver publishes the device, whoever asks first.
std::vector<AudioObjectID> publishedDevices();
// Gives client IDs to one driver's published devices and their streams.
void registerObjects(Driver* driver);

struct StreamInfo
{
    AudioObjectID driverID = 0;
    UInt32 channels = 0;
    bool active = true;
    AudioStreamBasicDescription format {};
};

// A device's streams in one direction, in the driver's order.
std::vector<StreamInfo> deviceStreams(const Driver* driver, AudioObjectID driverDevice, Direction direction);

// Input or output scope to its direction; false for any other scope.
bool directionOf(AudioObjectPropertyScope scope, Direction& direction);

} // namespace audioserver
