// The system object (kAudioObjectSystemObject): its device and plug-in lists and its two
// translations, answered by the server from every loaded driver.
#pragma once

#include "Server.h"

namespace audioserver
{

bool systemHasProperty(const AudioObjectPropertyAddress& address);
OSStatus systemGetPropertyDataSize(const AudioObjectPropertyAddress& address, UInt32* outSize);
OSStatus systemGetPropertyData(const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                               const void* qualifier, UInt32* ioSize, void* outData);

} // namespace audioserver
