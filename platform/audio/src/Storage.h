// The storage the server keeps per bundle identifier for its driver (in memory, per process).
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>

#include <string>

namespace audioserver
{

// The stored value, retained for the caller; null when none.
CFPropertyListRef copyStored(const std::string& bundleID, CFStringRef key);
// Retains value (null deletes the entry).
void store(const std::string& bundleID, CFStringRef key, CFPropertyListRef value);

} // namespace audioserver
