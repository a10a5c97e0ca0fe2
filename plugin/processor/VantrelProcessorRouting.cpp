// Track-input configurations and the routing settings they realise.

#include "processor/VantrelProcessor.h"

#include "flavour/Flavour.h"

void VantrelProcessor::configRouting (const TrackConfig::Choice& choice, int32_t (&route)[16], int32_t (&source)[16])
{
    for (int k = 0; k < 16; ++k)
    {
        route[k] = RoutingSetting::straight;
        source[k] = RoutingSetting::straight;
    }

    // Send reorders which track channel feeds each slot; Return reorders which device channel
    // each track channel receives. Positions that keep their own channel stay straight.
    auto& reordered = Flavour::kIsReturn ? route : source;
    const auto count = juce::jmin ((int) choice.order.size(), 16);

    for (int k = 0; k < count; ++k)
        if (choice.order[(size_t) k] != k)
            reordered[k] = choice.order[(size_t) k];
}

const TrackConfig::Choice* VantrelProcessor::currentTrackConfig() const
{
    // An absent property reads as the empty text, which names no entry either: both mean asIs.
    const auto* choice = TrackConfig::find (getTrackConfigId().toRawUTF8());
    if (choice == nullptr)
        choice = TrackConfig::find ("asIs");

    int32_t route[16], source[16];
    configRouting (*choice, route, source);

    // Compared as stored: a channel number equal to its slot is not the same as straight.
    for (int k = 0; k < 16; ++k)
        if (routeSetting[k].load() != route[k] || sourceSetting[k].load() != source[k])
            return nullptr;

    return choice;
}

bool VantrelProcessor::hasCustomRouting() const
{
    for (auto& setting : routeSetting)
        if (setting.load() != RoutingSetting::straight)
            return true;

    for (auto& setting : sourceSetting)
        if (setting.load() != RoutingSetting::straight)
            return true;

    return false;
}
