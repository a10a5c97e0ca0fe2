// libFuzzer target: setStateInformation on any bytes. An input fails when restoring crashes,
// hangs (libFuzzer's -timeout), reads outside the input (AddressSanitizer), leaves a routing
// setting out of range, or leaves the instance in a state that a save and restore changes:
// what the instance saves must be what it uses.

#include "plugin_host/HeadlessInstance.h"
#include "processor/StateBytes.h"
#include "processor/VantrelProcessor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
void fail (const char* what)
{
    std::fprintf (stderr, "restore fuzz: %s\n", what);
    std::abort();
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

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    processor.getStateInformation (again);
    if (again != saved)
        fail ("save, restore, save gave another state");

    return 0;
}
