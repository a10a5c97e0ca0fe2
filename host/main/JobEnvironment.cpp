/*
 * Builds and tears down each direction job's surroundings: the constructor prints the input
 * summary and brings up clock, framework and drivers, the destructor stops audio before releasing
 * the framework, and the two accessors supply the signal and output paths.
 */
#include "JobEnvironment.h"

#include "DriverBundles.h"

#include <platform/AudioServer.h>
#include <platform/VirtualClock.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

JobEnvironment::JobEnvironment(const JobOptions& o, const std::string& title) : options(o)
{
    std::printf("\n== %s ==\n", title.c_str());
    if (o.input != nullptr)
    {
        std::printf("Input \"%s\": %.3f s of %d-channel audio at %.0f Hz", o.inputWav.c_str(),
                    double(o.input->frames()) / o.input->sampleRate, o.input->channels, o.input->sampleRate);
        if (! o.hostRateGiven)
            std::printf("; the host runs at the file's rate");
        else if (std::abs(o.hostRate - o.input->sampleRate) > 0.5)
            std::printf("; --host-rate %.0f differs from it: the host runs at %.0f Hz and the file is resampled "
                        "(pitch and length kept)",
                        o.hostRate, o.hostRate);
        std::printf("%s.\n", o.durationGiven ? "; --duration limits what is sent" : "");
    }
    if (o.fast)
        VirtualClock_Enable(1'000'000'000);
    juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    AudioObjectID sendPlugIn = 0, returnPlugIn = 0;
    // The plug-in IDs are not kept; only whether both bundles loaded is recorded.
    loaded = loadDriverBundles(o.sendBundle, o.returnBundle, sendPlugIn, returnPlugIn);
}

JobEnvironment::~JobEnvironment()
{
    // Audio I/O stops, and on the virtual clock dispatched work drains, before the framework's
    // initialiser goes.
    AudioServer_StopAllIO();
    if (options.fast)
        Dispatch_WaitIdle();
    juceInitialiser.reset();
}

std::optional<SignalSource> JobEnvironment::signal(double rate) const
{
    // Without --input the test signal is used.
    if (options.input == nullptr)
        return SignalSource::testSignal(options.channels, rate, options.durationSeconds);
    return SignalSource::fromWav(*options.input, options.channels, rate, options.durationSeconds);
}

std::string JobEnvironment::outputPath(const std::string& fileName) const
{
    std::error_code error;
    // The error_code form reports failure instead of throwing; an existing folder is no error.
    std::filesystem::create_directories(options.outDir, error);
    if (error)
    {
        std::fprintf(stderr, "cannot create the folder \"%s\": %s\n", options.outDir.c_str(), error.message().c_str());
        return {};
    }
    return (std::filesystem::path(options.outDir) / fileName).string();
}
