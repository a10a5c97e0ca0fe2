// The options of the main job and of its two direction jobs. The front (`vantrel`) passes its
// arguments on to each direction job unchanged, so all of them share one parser.
#pragma once

#include <optional>
#include <string>

struct JobOptions
{
    std::string sendBundle = VANTREL_SEND_DRIVER_BUNDLE;
    std::string returnBundle = VANTREL_RETURN_DRIVER_BUNDLE;

    // The instance name of each direction. By default the Send instance is named, so its device
    // is created on request, and the Return instance uses the flavour's default device.
    std::string sendName = "demo";
    std::string returnName;

    int channels = 2;
    double hostRate = 44100.0;
    double deviceRate = 48000.0;
    double driftPpm = 50.0; // the host clock runs this much fast against the device clock
    double durationSeconds = 3.0;
    int blockFrames = 512;
    std::string inputWav; // played instead of the test signal when set
    std::string outDir = "vantrel-out";
    bool fast = false; // virtual clock: as fast as the machine goes, exactly repeatable
    bool show = false; // open the plug-in windows on the display while the job runs
};

// Parses argv (argv[0] is skipped). On a bad or unknown argument, or --help, returns nothing and
// sets exitCode (0 for --help, 2 otherwise) after printing the reason or the usage.
std::optional<JobOptions> parseJobOptions(int argc, const char* const* argv, int& exitCode);

void printJobUsage(const char* program);
