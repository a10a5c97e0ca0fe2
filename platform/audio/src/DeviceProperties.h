// Device properties that the audio server answers itself rather than the driver: the stream
// configuration and the stream format of a device in a scope, the I/O buffer size and its range,
// the actual sample rate and whether the device runs somewhere.
#pragma once

#include "Server.h"

namespace audioserver
{

bool isServerDeviceProperty(AudioObjectPropertySelector selector);
bool deviceHasProperty(Device& device, const AudioObjectPropertyAddress& address);
OSStatus deviceIsPropertySettable(Device& device, const AudioObjectPropertyAddress& address, Boolean* outIsSettable);
OSStatus deviceGetPropertyDataSize(Device& device, const AudioObjectPropertyAddress& address, UInt32* outSize);
OSStatus deviceGetPropertyData(Device& device, const AudioObjectPropertyAddress& address, UInt32* ioSize,
                               void* outData);
OSStatus deviceSetPropertyData(Device& device, const AudioObjectPropertyAddress& address, UInt32 size,
                               const void* data);

} // namespace audioserver
