// The saved state: the parameter state tree plus the routing settings, in the framework's
// byte layout for XML. Host threads only; never on the render path.

#include "processor/InstanceName.h"
#include "processor/RoutingText.h"
#include "processor/StateBytes.h"
#include "processor/VantrelProcessor.h"

namespace
{
// Every child of a parameter in the state tree gets the value the parameter now uses. The
// framework writes a value back only when the parameter changed, and only into the last child
// with its id, so a value it had to clamp ("mute" at 2.0 in an instance already muted) or a
// duplicate child would otherwise be saved again as it came. The framework binds a child to a
// parameter by its id alone, whatever the element is called, so every such child is written.
void storeValuesInUse (juce::AudioProcessorValueTreeState& apvts)
{
    for (auto child : apvts.state)
    {
        if (auto* value = apvts.getRawParameterValue (child.getProperty ("id").toString()))
            child.setProperty ("value", value->load(), nullptr);
    }
}
} // namespace

void VantrelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto route = RoutingText::format (routeSetting);

    juce::ValueTree copy;
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        copy = apvts.copyState();
    }

    copy.setProperty ("route", route, nullptr);
    copy.setProperty ("source", RoutingText::format (sourceSetting), nullptr);

    if (auto xml = copy.createXml())
        StateBytes::write (*xml, destData);
}

void VantrelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = StateBytes::read (data, sizeInBytes);
    if (xml == nullptr)
        return;

    juce::String route, source;
    {
        const std::lock_guard<std::mutex> guard (stateLock);

        if (! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
            return;

        auto restored = juce::ValueTree::fromXml (*xml);
        if (restored.hasProperty ("name"))
            restored.setProperty ("name", InstanceName::clean (restored.getProperty ("name").toString()), nullptr);

        route = restored.getProperty ("route").toString();
        source = restored.getProperty ("source").toString();
        apvts.replaceState (restored);
    }

    for (auto& setting : routeSetting)
        setting.exchange (RoutingSetting::straight);
    for (auto& setting : sourceSetting)
        setting.exchange (RoutingSetting::straight);

    RoutingText::restore (route, 23, routeSetting);
    RoutingText::restore (source, 15, sourceSetting);

    // Older states held only a first device channel: slot i went to that channel plus i.
    const auto first = (int) firstChannelValue->load();
    if (first > 0)
    {
        for (int i = 0; i < kMaxChannels; ++i)
            if (routeSetting[i].load() == RoutingSetting::straight)
                routeSetting[i].store (first + i < 24 ? first + i : (int32_t) RoutingSetting::off);

        apvts.getParameter ("firstChannel")->setValueNotifyingHost (0.0f);
    }

    {
        const std::lock_guard<std::mutex> guard (stateLock);
        storeValuesInUse (apvts);
    }

    rebindBridge();
}
