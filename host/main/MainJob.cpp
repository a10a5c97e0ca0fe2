// The main job: loads the Send and Return driver bundles into the simulated audio server, lists
// the devices they publish as an application sees them, shows a named device's life and audio
// passing through it from one client to another; then runs the two directions of the audio path,
// each in a process of its own, with the same options.
#include "ChildJob.h"
#include "DeviceListing.h"
#include "DriverBundles.h"
#include "JobOptions.h"
#include "LoopbackDemo.h"
#include "UncaughtException.h"

#include <platform/AudioServer.h>
#include <platform/VirtualClock.h>

#include <cstdio>

namespace
{

bool runDeviceSection(const JobOptions& options)
{
    std::printf("== Devices ==\n");
    // --fast: this section, like the directions, runs on the virtual clock. It is switched on
    // before the drivers load, since their timers keep the deadlines they were set with.
    if (options.fast)
        VirtualClock_Enable(1'000'000'000);
    AudioObjectID sendPlugIn = 0, returnPlugIn = 0;
    if (! loadDriverBundles(options.sendBundle, options.returnBundle, sendPlugIn, returnPlugIn))
        return false;
    std::printf("\n");
    printDevices();
    const bool demo = runNamedDeviceDemo(sendPlugIn);
    AudioServer_StopAllIO();
    return demo;
}

bool runDirection(const char* label, const char* path, int argc, char** argv)
{
    if (*path == '\0')
    {
        std::printf("\n== %s direction: not built (the plug-in library is missing) ==\n", label);
        return false;
    }
    return runChildJob(path, argc, argv) == 0;
}

} // namespace

int main(int argc, char** argv)
try
{
    int exitCode = 0;
    const auto options = parseJobOptions(argc, argv, exitCode);
    if (! options)
        return exitCode;

    const bool devices = runDeviceSection(*options);
    const bool send = runDirection("Send", VANTREL_SEND_JOB, argc, argv);
    const bool ret = runDirection("Return", VANTREL_RETURN_JOB, argc, argv);

    std::printf("\nDevices and named device: %s\nSend direction: %s\nReturn direction: %s\n",
                devices ? "done" : "FAILED", send ? "PASS" : "FAIL", ret ? "PASS" : "FAIL");
    std::printf("%s\n", devices && send && ret ? "Main job done." : "Main job FAILED.");
    return devices && send && ret ? 0 : 1;
}
catch (...)
{
    return reportUncaughtException(argv[0]);
}
