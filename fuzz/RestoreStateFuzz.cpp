// libFuzzer target: setStateInformation on any bytes. An input fails when restoring crashes,
// hangs (libFuzzer's -timeout), reads outside the input (AddressSanitizer), leaves a routing
// setting out of range, or leaves the instance in a state that a save and restore changes:
// what the instance saves must be what it uses. Whether the input was taken or refused, the
// instance's next save must bring a fresh instance to the same name, track configuration,
// routing and mute, and that instance must save the same bytes again: a user's settings
// survive the project being closed and opened. The same holds for an instance given the
// input's first bytes as its name through the processor.

#include "plugin_host/HeadlessInstance.h"
#include "processor/StateBytes.h"
#include "processor/VantrelProcessor.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
void fail (const char* what)
{
    std::fprintf (stderr, "restore fuzz: %s\n", what);
    std::abort();
}

bool sameSettings (VantrelProcessor& a, VantrelProcessor& b)
{
    for (int i = 0; i < VantrelProcessor::kMaxChannels; ++i)
        if (a.routeSetting[i].load() != b.routeSetting[i].load() || a.sourceSetting[i].load() != b.sourceSetting[i].load())
            return false;

    return a.getInstanceName() == b.getInstanceName() && a.getTrackConfigId() == b.getTrackConfigId()
        && a.muteValue->load() == b.muteValue->load();
}

// The instance's next save brings a fresh instance to the same settings, and that instance
// saves the same bytes again.
void expectFreshInstanceRestores (VantrelProcessor& processor)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    VantrelProcessor fresh;
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    if (! sameSettings (fresh, processor))
        fail ("a fresh instance restored other settings than the saved instance had");

    juce::MemoryBlock freshSaved;
    fresh.getStateInformation (freshSaved);
    if (freshSaved != saved)
        fail ("a fresh instance saved another state than the one it restored");
}

HeadlessInstance& instance()
{
    // One instance for the whole run, prepared as a host would prepare it, on this thread,
    // which is the message thread: a restored name re-attaches it at once.
    // Both stay reachable until exit, so they are never reported as leaks.
    static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    static auto* headless = [] {
        auto* h = new HeadlessInstance();
        h->setChannelCount (2);
        h->setStreamSampleRate (48000.0);
        h->setMaximumFramesPerSlice (512);
        h->initialize();
        return h;
    }();
    juce::ignoreUnused (initialiser);
    return *headless;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& headless = instance();
    auto& processor = dynamic_cast<VantrelProcessor&> (headless.getProcessor());

    // Hosts hand over at most an int's worth of bytes; a copy of exactly the input's size
    // lets AddressSanitizer see any read past it.
    const std::vector<uint8_t> bytes (data, data + size);
    processor.setStateInformation (bytes.data(), (int) bytes.size());

    for (const auto& setting : processor.routeSetting)
        if (const auto v = setting.load(); v < RoutingSetting::straight || v > 23)
            fail ("route setting out of range");
    for (const auto& setting : processor.sourceSetting)
        if (const auto v = setting.load(); v < RoutingSetting::straight || v > 15)
            fail ("source setting out of range");

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    // The saved name is the name the instance uses.
    auto xml = StateBytes::read (saved.getData(), (int) saved.getSize());
    if (xml == nullptr)
        fail ("the instance saved a state it cannot read");
    if (xml->getStringAttribute ("name") != processor.getInstanceName())
        fail ("the saved name differs from the name in use");
    if (processor.activeBridge.load()->name != processor.getInstanceName().trim())
        fail ("the instance is attached to a bridge its saved name does not select");

    // Each parameter is saved with the value the instance uses.
    for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (const auto* value = processor.apvts.getRawParameterValue (param->getStringAttribute ("id")))
            if ((float) param->getDoubleAttribute ("value") != value->load())
                fail ("a parameter is saved with another value than the one in use");

    expectFreshInstanceRestores (processor);

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    processor.getStateInformation (again);
    if (again != saved)
        fail ("save, restore, save gave another state");

    // The input's first bytes as a name handed to the processor (the host library, the main
    // job's --name), with the bytes as they came, and routing and mute as a window sets them.
    {
        VantrelProcessor named;
        const std::string name (bytes.begin(), bytes.begin() + (std::ptrdiff_t) std::min<size_t> (size, 64));
        // With its size: the framework's unsized UTF-8 constructor sizes its copy by decoding and
        // then copies the raw bytes, which overruns the copy on malformed input.
        named.setInstanceName (juce::String::fromUTF8 (name.data(), (int) name.size()));
        if (size > 0)
        {
            named.routeSetting[data[0] % 16].store (data[0] % 26 - 2);
            named.sourceSetting[data[size - 1] % 16].store (data[size - 1] % 18 - 2);
            named.apvts.getParameter ("mute")->setValueNotifyingHost ((float) (data[0] & 1));
        }
        expectFreshInstanceRestores (named);
    }

    return 0;
}
