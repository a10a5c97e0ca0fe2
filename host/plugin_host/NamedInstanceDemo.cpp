/*
 * Drives one headless instance of the linked processor through the main job's check. It names the
 * instance, prepares it for stereo at 48000 Hz with 480-frame slices, and then alternates
 * rendering a tone with running the message loop. A line is printed each time the active bridge's
 * status changes. The result is whether the processor's client fifo reports audio flowing.
 */
#include "plugin_host/NamedInstanceDemo.h"

#include "plugin_host/DeviceLookup.h"
#include "plugin_host/HeadlessInstance.h"
#include "processor/VantrelProcessor.h"

#include <CoreAudio/AudioHardware.h>

namespace
{
// Turns the bridge status codes into the words printed in the report; any other code prints "?".
const char* statusText (int32_t status)
{
    switch (status)
    {
        case BridgeStatus::notFound: return "device not found";
        case BridgeStatus::idle: return "idle";
        case BridgeStatus::running: return "running";
        case BridgeStatus::startFailed: return "start failed";
        case BridgeStatus::needsNewerDriver: return "needs a newer driver";
        default: return "?";
    }
}
} // namespace

bool runNamedInstanceDemo (const juce::String& name, std::ostream& out, int timeoutMs)
{
    // 480 frames at 48000 Hz is 10 ms, the same 10 that each pass of the loop below adds to
    // elapsed.
    constexpr int kSlice = 480;
    HeadlessInstance instance;
    auto& processor = dynamic_cast<VantrelProcessor&> (instance.getProcessor());

    instance.setChannelCount (2);
    instance.setStreamSampleRate (48000.0);
    instance.setMaximumFramesPerSlice (kSlice);
    processor.setInstanceName (name);
    instance.initialize();

    const auto bridge = processor.activeBridge.load();
    out << "Opened \"" << processor.getName() << "\" named \"" << name << "\": bridge \""
        << bridge->displayName() << "\", device UID " << bridge->uid << std::endl;

    juce::AudioBuffer<float> slice (2, kSlice);
    int64_t position = 0;
    // Starts at -1 so that the first status read is printed, as long as it is not -1 itself.
    int32_t lastStatus = -1;

    for (int elapsed = 0; elapsed < timeoutMs; elapsed += 10)
    {
        for (int i = 0; i < kSlice; ++i, ++position)
        {
            // Position keeps counting across slices, so the 440 Hz sine at a quarter of full scale
            // runs on without a jump between renders.
            const auto sample = 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) position / 48000.0);
            slice.setSample (0, i, sample);
            slice.setSample (1, i, sample);
        }
        instance.render (slice);
        HeadlessInstance::runMessageLoop (10);

        if (const auto status = bridge->status.load(); status != lastStatus)
        {
            lastStatus = status;
            out << "  bridge status: " << statusText (status) << ", device ID " << deviceForUid (bridge->uid)
                << ", channels announced " << bridge->channelsNeeded.load() << std::endl;
        }

        if (lastStatus == BridgeStatus::running && processor.client.fifo.flowing.load())
            break;
    }

    const bool flowing = processor.client.fifo.flowing.load();
    out << "  audio " << (flowing ? "flows" : "does not flow") << " from the instance to its device" << std::endl;

    instance.uninitialize();
    return flowing;
}
