// The default input, output and system output devices, which the audio server keeps itself from
// what the drivers publish: a device qualifies when it has streams in the direction and answers
// that it can be the default (or the system default) there.
#pragma once

#include "Server.h"

namespace audioserver
{

bool isDefaultDeviceSelector(AudioObjectPropertySelector selector);
// Re-checks every default against the published devices: a default that no longer qualifies
// (its device went away) moves to the first device that does, an empty one takes the first that
// qualifies; each change is announced to the system object's listeners.
void refreshDefaultDevices();
AudioObjectID defaultDevice(AudioObjectPropertySelector selector);
// Errors: kAudioHardwareBadPropertySizeError for a size other than 4, kAudioHardwareBadDeviceError
// for an ID that names no published device, kAudioHardwareIllegalOperationError for a device that
// cannot be that default.
OSStatus setDefaultDevice(AudioObjectPropertySelector selector, UInt32 size, const void* data);

} // namespace audioserver
