// kAudioDevicePropertyIOProcStreamUsage: which of a device's streams one I/O callback uses,
// answered by the server itself in the input and output scopes of a device.
#pragma once

#include "Server.h"

namespace audioserver
{

bool isStreamUsage(const AudioObjectPropertyAddress& address);
OSStatus streamUsageSize(Device& device, const AudioObjectPropertyAddress& address, UInt32* outSize);
OSStatus getStreamUsage(Device& device, const AudioObjectPropertyAddress& address, UInt32* ioSize, void* data);
OSStatus setStreamUsage(Device& device, const AudioObjectPropertyAddress& address, UInt32 size, const void* data);

} // namespace audioserver
