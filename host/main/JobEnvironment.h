// What every direction job sets up before its instance opens, and takes down after: the clock
// (the virtual one is switched on before the drivers load, since their timers keep the deadlines
// they were set with), the framework's message manager on this thread, both driver bundles, the
// signal to play and the output folder.
#pragma once

#include "JobOptions.h"
#include "SignalSource.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <optional>
#include <string>

class JobEnvironment
{
public:
    JobEnvironment(const JobOptions& options, const std::string& title);
    ~JobEnvironment();

    // False when a driver bundle did not load.
    bool ready() const { return loaded; }

    // The test signal, or the WAV file of --input (read and checked while parsing), for the
    // options' duration at `rate`.
    std::optional<SignalSource> signal(double rate) const;

    // The path of an output file in the output folder, which is created; empty (with the reason
    // printed) when it cannot be.
    std::string outputPath(const std::string& fileName) const;

private:
    const JobOptions& options;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
    bool loaded = false;
};
