// The system object (kAudioObjectSystemObject): its device and plug-in lists, its two
// translations and the default devices, answered by the server from every loaded driver.
#pragma once

#include "Server.h"

namespace audioserver
{

bool systemHasProperty(const AudioObjectPropertyAddress& address);
OSStatus systemIsPropertySettable(const AudioObjectPropertyAddress& address, Boolean* outIsSettable);
OSStatus systemSetPropertyData(const AudioObjectPropertyAddress& address, UInt32 size, const void* data);
OSStatus systemGetPropertyDataSize(const AudioObjectPropertyAddress& address, UInt32* outSize);
OSStatus systemGetPropertyData(const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                               const void* qualifier, UInt32* ioSize, void* outData);

} // namespace audioserver
