// Loads the two driver bundles into the simulated audio server, as the system loads its drivers.
#pragma once

#include <CoreAudio/AudioHardware.h>

#include <string>

// Prints each bundle loaded; false, with the reason on stderr, when one does not load.
bool loadDriverBundles(const std::string& sendBundle, const std::string& returnBundle, AudioObjectID& sendPlugIn,
                       AudioObjectID& returnPlugIn);
