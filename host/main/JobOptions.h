// The options of the main job and of its two direction jobs. The front (`vantrel`) passes its
// arguments on to each direction job unchanged, so all of them share one set of definitions,
// from which --help is generated too. A combination that cannot work is refused before anything
// runs.
#pragma once

#include "WavFile.h"

#include <cstdint>
#include <memory>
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
    double hostRate = 44100.0; // with --input and no --host-rate: the file's rate
    bool hostRateGiven = false;
    double deviceRate = 48000.0;
    double driftPpm = 50.0; // the host clock runs this much fast against the device clock
    double durationSeconds = 3.0; // with --input and no --duration: the whole file
    bool durationGiven = false;
    int blockFrames = 512;
    std::string inputWav; // played instead of the test signal when set
    std::shared_ptr<const WavData> input; // its audio, read (and checked) while parsing
    std::string outDir = "vantrel-out";
    bool fast = false; // virtual clock: as fast as the machine goes, exactly repeatable
    bool show = false; // open the plug-in windows on the display while the job runs

    // Fault injection: once, in the middle of the signal, the host's render thread misses its
    // deadlines for this long and then catches up, as on a busy machine. 0: never.
    double hostStallMs = 0.0;
};

// Parses argv (argv[0] names the program). On --help prints the usage and returns nothing with
// exitCode 0; on a missing or bad value, an unknown option or a combination that cannot work,
// prints the reason and returns nothing with exitCode 2. Throws nothing.
std::optional<JobOptions> parseJobOptions(int argc, const char* const* argv, int& exitCode);

// Why the options cannot work together, or empty when they can: a host block that the FIFO
// cannot hold, in either direction.
std::string impossibleCombination(const JobOptions& options);

// The FIFO's target fill, in its own frames, for a writer and a reader of these block sizes at
// these rates (the device side runs kDeviceCycleFrames per I/O cycle).
double fifoTargetFrames(int writerBlock, double writerRate, int readerBlock, double readerRate);

// How late, in the writer's frames, either side of the FIFO may be woken before its reader runs
// dry: the fill swings by a block of each side around the target, so only the fixed margin is
// spare, and the margin the FIFO added for each early underrun while it settled.
double fifoSlackFrames(int64_t underrunsWhileSettling);

constexpr int kDeviceCycleFrames = 512;
constexpr double kMinDurationSeconds = 0.01;
constexpr double kMaxDurationSeconds = 120.0;
