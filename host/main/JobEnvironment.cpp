#include "JobEnvironment.h"

#include "DriverBundles.h"

#include <platform/AudioServer.h>
#include <platform/VirtualClock.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

JobEnvironment::JobEnvironment(const JobOptions& o, const std::string& title) : options(o)
{
    std::printf("\n== %s ==\n", title.c_str());
    if (o.fast)
        VirtualClock_Enable(1'000'000'000);
    juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    AudioObjectID sendPlugIn = 0, returnPlugIn = 0;
    loaded = loadDriverBundles(o.sendBundle, o.returnBundle, sendPlugIn, returnPlugIn);
}

JobEnvironment::~JobEnvironment()
{
    AudioServer_StopAllIO();
    if (options.fast)
        Dispatch_WaitIdle();
    juceInitialiser.reset();
}

std::optional<SignalSource> JobEnvironment::signal(double rate) const
{
    if (options.inputWav.empty())
        return SignalSource::testSignal(options.channels, rate, options.durationSeconds);
    std::string error;
    auto wav = readWav(options.inputWav, error);
    if (! wav)
    {
        std::fprintf(stderr, "cannot read \"%s\": %s\n", options.inputWav.c_str(), error.c_str());
        return std::nullopt;
    }
    return SignalSource::fromWav(std::move(*wav), options.channels, rate, options.durationSeconds);
}

std::string JobEnvironment::outputPath(const std::string& fileName) const
{
    std::error_code error;
    std::filesystem::create_directories(options.outDir, error);
    if (error)
    {
        std::fprintf(stderr, "cannot create the folder \"%s\": %s\n", options.outDir.c_str(), error.message().c_str());
        return {};
    }
    return (std::filesystem::path(options.outDir) / fileName).string();
}
