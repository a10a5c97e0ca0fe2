/*
 * Loads the Send bundle, then the Return bundle, into the simulated audio server through one
 * helper that prints the result. It stops at the first failure, so the Return bundle is loaded
 * only after the Send bundle has succeeded.
 */
#include "DriverBundles.h"

#include <platform/AudioServer.h>

#include <cstdio>

namespace
{

bool load(const char* label, const std::string& path, AudioObjectID& plugIn)
{
    // An empty path never reaches the server; it is reported as an illegal-operation status.
    const OSStatus status = path.empty() ? kAudioHardwareIllegalOperationError
                                         : AudioServer_LoadDriverBundle(path.c_str(), &plugIn);
    if (status != 0)
    {
        std::fprintf(stderr, "vantrel: cannot load the %s driver bundle \"%s\" (status %d)\n", label, path.c_str(),
                     int(status));
        return false;
    }
    std::printf("Loaded %s driver: %s (plug-in object %u)\n", label, path.c_str(), plugIn);
    return true;
}

} // namespace

bool loadDriverBundles(const std::string& sendBundle, const std::string& returnBundle, AudioObjectID& sendPlugIn,
                       AudioObjectID& returnPlugIn)
{
    // If Send fails, returnPlugIn is left untouched.
    return load("Send", sendBundle, sendPlugIn) && load("Return", returnBundle, returnPlugIn);
}
