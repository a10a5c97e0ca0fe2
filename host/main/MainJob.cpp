// The main job: loads the Send and Return driver bundles into the simulated audio server, lists
// the devices they publish as an application sees them, then shows a named device's life and
// audio passing through it from one client to another.
#include "DeviceListing.h"
#include "LoopbackDemo.h"

#include <platform/AudioServer.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

void usage()
{
    std::printf("usage: vantrel [--send-bundle PATH] [--return-bundle PATH]\n"
                "  Loads the two driver bundles into the simulated audio server and lists their devices.\n"
                "  Defaults: %s\n            %s\n",
                VANTREL_SEND_DRIVER_BUNDLE, VANTREL_RETURN_DRIVER_BUNDLE);
}

bool load(const char* label, const std::string& path, AudioObjectID& plugIn)
{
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

int main(int argc, char** argv)
{
    std::string sendBundle = VANTREL_SEND_DRIVER_BUNDLE;
    std::string returnBundle = VANTREL_RETURN_DRIVER_BUNDLE;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--send-bundle") == 0 && i + 1 < argc)
            sendBundle = argv[++i];
        else if (std::strcmp(argv[i], "--return-bundle") == 0 && i + 1 < argc)
            returnBundle = argv[++i];
        else
        {
            usage();
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }

    AudioObjectID sendPlugIn = 0, returnPlugIn = 0;
    if (! load("Send", sendBundle, sendPlugIn) || ! load("Return", returnBundle, returnPlugIn))
        return 1;
    std::printf("\n");
    printDevices();

    const bool demo = runNamedDeviceDemo(sendPlugIn);
    AudioServer_StopAllIO();
    std::printf("\n%s\n", demo ? "Main job done." : "Main job FAILED.");
    return demo ? 0 : 1;
}
