// Restoring a saved state: a typical one (what a configured instance saves) and one of 64 KB
// (a long extra attribute). The XML text alone through the framework's parser, as restoring
// once read it, and through expat, as it reads it now; then the whole setStateInformation.

#include "plugin_host/HeadlessInstance.h"
#include "processor/StateBytes.h"
#include "processor/Utf8Text.h"
#include "processor/VantrelProcessor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
// Builds the state a configured instance saves: a name, a track configuration id, routes set to 2
// through 7 for the first six channels, and mute on. getStateInformation then serializes that
// state.
juce::MemoryBlock typicalState()
{
    HeadlessInstance instance;
    auto& processor = dynamic_cast<VantrelProcessor&> (instance.getProcessor());
    processor.setInstanceName ("Choir left");
    processor.setTrackConfigId ("film51ToSMPTE");
    for (int k = 0; k < 6; ++k)
        processor.routeSetting[k].store (k + 2);
    processor.apvts.getParameter ("mute")->setValueNotifyingHost (1.0f);

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// Writes the binary layout by hand: the magic as a 4-byte int, the text length as a 4-byte int,
// the text itself, then a zero byte. The 65000-character notes attribute makes the block about 64
// KB.
juce::MemoryBlock largeState()
{
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Vantrel name=\"big\" notes=\""
                              + std::string (65000, 'n')
                              + "\" route=\"3,4,5,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2\">"
                                "<PARAM id=\"firstChannel\" value=\"0\"/><PARAM id=\"mute\" value=\"1\"/></Vantrel>";
    juce::MemoryOutputStream out;
    out.writeInt ((int) StateBytes::kMagic);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

const juce::MemoryBlock& stateFor (const benchmark::State& state)
{
    // Both blocks are built once, on first use, and shared by every benchmark and argument.
    // Argument 0 selects the typical state and any other value selects the large one.
    static const juce::MemoryBlock typical = typicalState(), large = largeState();
    return state.range (0) == 0 ? typical : large;
}

void frameworkParser (benchmark::State& state)
{
    const auto& bytes = stateFor (state);
    for (auto _ : state)
    {
        // Skips the first 8 bytes, which hold the magic and length ints in the layout largeState
        // writes, and decodes the rest as text.
        auto text = Utf8Text::decode (static_cast<const char*> (bytes.getData()) + 8, (int) bytes.getSize() - 8);
        benchmark::DoNotOptimize (juce::XmlDocument::parse (text));
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bytes.getSize());
}

void expatParser (benchmark::State& state)
{
    const auto& bytes = stateFor (state);
    for (auto _ : state)
        benchmark::DoNotOptimize (StateBytes::read (bytes.getData(), (int) bytes.getSize()));
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bytes.getSize());
}

void setStateInformation (benchmark::State& state)
{
    const auto& bytes = stateFor (state);
    // A single instance is reused, so each iteration restores over whatever the previous one left.
    HeadlessInstance instance;
    for (auto _ : state)
        instance.getProcessor().setStateInformation (bytes.getData(), (int) bytes.getSize());
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bytes.getSize());
}
} // namespace

// Argument 0: the typical state; 1: the 64 KB state.
BENCHMARK (frameworkParser)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (expatParser)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (setStateInformation)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI initialiser;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
