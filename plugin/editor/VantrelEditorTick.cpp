// The window's 15 Hz tick: status lines, configuration box, name field and meters.

#include "editor/VantrelEditor.h"

#include "bridge/BridgeStatus.h"
#include "editor/MeterBallistics.h"
#include "editor/StatusLine.h"
#include "flavour/FlavourTexts.h"
#include "processor/VantrelProcessor.h"

namespace
{
const char* const kConfigTooltip =
    "Track input config: As it comes in keeps the channels as they arrive (just numbered); the Film to SMPTE and "
    "SMPTE to Film choices reorder them, e.g. a film-order (L C R Ls Rs LFE) track sent in SMPTE order (L R C LFE "
    "Ls Rs). Change any number by hand and it says Custom.";

bool hasConfigurationsFor (int channels)
{
    for (const auto& choice : TrackConfig::all())
        if (choice.channels != 0 && choice.channels == channels)
            return true;

    return false;
}

// Every entry offered for every count or for this one, in table order; entries of another
// group than the one before are set off by a separator. Ids are table positions plus one.
void fillConfigurations (juce::ComboBox& box, int channels)
{
    box.clear (juce::dontSendNotification);

    const auto& all = TrackConfig::all();
    const TrackConfig::Choice* previous = nullptr;

    for (size_t k = 0; k < all.size(); ++k)
    {
        const auto& choice = all[k];
        if (choice.channels != 0 && choice.channels != channels)
            continue;

        if (previous != nullptr && previous->group != choice.group)
            box.addSeparator();

        box.addItem (juce::String::fromUTF8 (choice.label), (int) k + 1);
        previous = &choice;
    }
}
} // namespace

void VantrelEditor::timerCallback()
{
    // Held for the whole tick: a host thread may replace the active bridge meanwhile, and the
    // one read here must stay alive until the tick is done with it.
    const auto bridge = processorRef.activeBridge.load();

    const int channels = processorRef.numTrackChannels.load();

    // The two status lines and the status dot's colour, from the bridge and the instance.
    {
        StatusLine::Input input;
        input.flowing = processorRef.client.fifo.flowing.load (std::memory_order_relaxed);
        input.status = bridge != nullptr ? bridge->status.load() : (int32_t) BridgeStatus::notFound;
        input.named = bridge != nullptr && bridge->name.isNotEmpty();
        input.displayName = bridge != nullptr ? bridge->displayName() : juce::String (Flavour::kPluginName);
        input.muted = muteButton.getToggleState();
        input.customRouting = processorRef.hasCustomRouting();
        input.channels = channels;
        input.deviceRate = bridge != nullptr ? bridge->deviceRate.load() : 0.0;

        auto line = StatusLine::make (input);
        statusText = std::move (line.text);
        statusDetail = std::move (line.detail);
        statusColour = line.colour;
    }

    // The track-input configuration box: shown only for the channel counts that have
    // configurations of their own.
    const bool shown = hasConfigurationsFor (channels);
    if (shown != configBoxShown)
    {
        configBoxShown = shown;
        trackConfigBox.setVisible (shown);
        resized();
        repaint();
    }

    if (shown && channels != choicesBuiltFor)
    {
        choicesBuiltFor = channels;
        fillConfigurations (trackConfigBox, channels);
    }

    // While its list is open, the box keeps the selection and tooltip the user is looking at.
    if (shown && ! trackConfigBox.isPopupActive())
    {
        const auto* current = processorRef.currentTrackConfig();
        const int id = current != nullptr ? (int) (current - TrackConfig::all().data()) + 1 : 0;

        if (trackConfigBox.getSelectedId() != id)
        {
            // No notification: the box's change handler is for the user's picks only.
            trackConfigBox.setSelectedId (id, juce::dontSendNotification);
            repaint();
        }

        juce::String tooltip;
        if (current != nullptr && current->layout != nullptr)
            tooltip << juce::String::fromUTF8 (FlavourTexts::kLayoutBefore) << juce::String::fromUTF8 (current->layout)
                    << ". ";
        tooltip << kConfigTooltip;
        trackConfigBox.setTooltip (tooltip);
    }

    // The name field follows the stored name, except while the user is typing in it.
    if (! nameEditor.hasKeyboardFocus (true))
    {
        const auto stored = processorRef.getInstanceName();
        if (stored != nameEditor.getText())
            nameEditor.setText (stored, false);
    }

    // The meters, all 24 whatever the channel count, so channels that no longer get peaks
    // decay to zero. The exchange takes each peak exactly once and never makes the render
    // thread wait; the peak is a self-contained value, so relaxed order is enough.
    for (int k = 0; k < kNumMeters; ++k)
    {
        const float peak = processorRef.peaks[k].exchange (0.0f, std::memory_order_relaxed);
        MeterBallistics::tick (peak, meterLevel[(size_t) k], meterHold[(size_t) k], meterHoldTicks[(size_t) k],
                               meterClip[(size_t) k]);
    }

    // The window is drawn again on every tick: the meters move and the status lines may have
    // changed even when nothing above asked for a repaint.
    repaint();
}
