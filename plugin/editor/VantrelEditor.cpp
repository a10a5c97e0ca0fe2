// The window's construction and destruction, and the handlers that turn edits of the name field
// and of the configuration box into changes of the processor's state.

#include "editor/VantrelEditor.h"

#include "editor/NameInputFilter.h"
#include "processor/InstanceName.h"
#include "flavour/ColumnModel.h"
#include "flavour/Flavour.h"
#include "flavour/FlavourWindow.h"
#include "processor/VantrelProcessor.h"

namespace
{
// Tells the host, through the processor, that state outside the parameters changed. Both the name
// commit and the configuration change call it after writing the processor.
void notifyStateChanged (VantrelProcessor& processor)
{
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails {}.withNonParameterStateChanged (true));
}
} // namespace

VantrelEditor::VantrelEditor (VantrelProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p)
{
    // The button toggles its own state. The ButtonAttachment made below carries that state to and
    // from the "mute" parameter.
    muteButton.setClickingTogglesState (true);
    muteButton.setColour (juce::TextButton::buttonColourId, VantrelUI::kPanel);
    muteButton.setColour (juce::TextButton::buttonOnColourId, VantrelUI::kRed);
    muteButton.setColour (juce::TextButton::textColourOffId, VantrelUI::kDim);
    muteButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffffu));
    muteButton.setTooltip (juce::String::fromUTF8 (FlavourWindow::kMuteTooltip));
    addAndMakeVisible (muteButton);

    nameEditor.setTextToShowWhenEmpty ("Name", VantrelUI::translucent (VantrelUI::kDim, 0xb2));
    nameEditor.setFont (juce::Font (15.0f, juce::Font::plain));
    nameEditor.setColour (juce::TextEditor::backgroundColourId, VantrelUI::kPanel);
    nameEditor.setColour (juce::TextEditor::textColourId, VantrelUI::kText);
    nameEditor.setColour (juce::TextEditor::outlineColourId, VantrelUI::translucent (VantrelUI::kPurple, 0x59));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, VantrelUI::kPurple);
    nameEditor.setColour (juce::CaretComponent::caretColourId, VantrelUI::kPurple);
    // At most 32 characters, after what is typed or pasted has been cleaned like any name.
    nameEditor.setInputFilter (new NameInputFilter (kMaxNameLength), true);
    nameEditor.setSelectAllWhenFocused (true);
    const juce::String pluginName (Flavour::kPluginName);
    nameEditor.setTooltip ("Name this instance to give it its own device in other apps, e.g. \"" + pluginName
                           + " (vocals)\". Leave empty to use \"" + pluginName + "\".");
    // false sends no change notification, so no edit handler runs while the stored name is loaded.
    nameEditor.setText (processorRef.getInstanceName(), false);
    // Return commits and then drops focus. Dropping focus also fires onFocusLost, whose second
    // commitName finds the name unchanged and returns early.
    nameEditor.onReturnKey = [this] {
        commitName();
        unfocusAllComponents();
    };
    // Escape restores the stored name before unfocusing, so the onFocusLost commit that follows
    // sees no difference and writes nothing.
    nameEditor.onEscapeKey = [this] {
        nameEditor.setText (processorRef.getInstanceName(), false);
        unfocusAllComponents();
    };
    nameEditor.onFocusLost = [this] { commitName(); };
    addAndMakeVisible (nameEditor);

    trackConfigBox.setLookAndFeel (&smallBoxLook);
    trackConfigBox.setTextWhenNothingSelected ("Custom");
    trackConfigBox.setColour (juce::ComboBox::backgroundColourId, VantrelUI::kPanel);
    trackConfigBox.setColour (juce::ComboBox::outlineColourId, VantrelUI::translucent (VantrelUI::kPurple, 0x99));
    trackConfigBox.setColour (juce::ComboBox::textColourId, VantrelUI::kText);
    trackConfigBox.setColour (juce::ComboBox::arrowColourId, VantrelUI::kPurple);
    trackConfigBox.onChange = [this] { applyTrackConfig(); };
    addChildComponent (trackConfigBox);

    // The attachment is made after the button is set up, and it sets the button from the
    // parameter's current value.
    muteAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processorRef.apvts, "mute",
                                                                                            muteButton);

    setSize (kWidth, kHeight);

    // One tick runs before the timer starts, so the status, box, name field and meters are filled
    // before the first paint.
    timerCallback();
    startTimerHz (15);
}

VantrelEditor::~VantrelEditor()
{
    // The timer is stopped first, so no tick runs while the window is being torn down.
    stopTimer();
    // An edit that was neither confirmed nor discarded is kept when the window closes.
    commitName();
    trackConfigBox.setLookAndFeel (nullptr);
}

//==============================================================================
void VantrelEditor::commitName()
{
    // The same cleaning as typed input, plus trimming, so leading and trailing spaces never reach
    // the stored name. An all-space entry becomes empty, which the tooltip describes as using the
    // default name.
    const auto typed = InstanceName::clean (nameEditor.getText()).trim();

    // Because of this early return, the commits from Return, focus loss and the destructor rebind
    // the bridge and notify the host at most once per distinct edit.
    if (typed == processorRef.getInstanceName())
        return;

    processorRef.setInstanceName (typed);
    processorRef.rebindBridge();
    notifyStateChanged (processorRef);
}

void VantrelEditor::applyTrackConfig()
{
    const auto& all = TrackConfig::all();
    const int id = trackConfigBox.getSelectedId();

    // Id 0, meaning nothing selected (the box then shows "Custom"), and ids past the end of the
    // list are ignored.
    if (id < 1 || id > (int) all.size())
        return;

    // Box ids are 1-based: id 1 picks all[0].
    const auto& choice = all[(size_t) (id - 1)];

    // The routing for every one of the kMaxChannels slots is computed into local arrays first and
    // then written slot by slot. A configuration therefore replaces earlier custom routing on all
    // channels, not only the track's.
    int32_t route[VantrelProcessor::kMaxChannels];
    int32_t source[VantrelProcessor::kMaxChannels];
    VantrelProcessor::configRouting (choice, route, source);

    for (int i = 0; i < VantrelProcessor::kMaxChannels; ++i)
    {
        processorRef.routeSetting[i].exchange (route[i]);
        processorRef.sourceSetting[i].exchange (source[i]);
    }

    // The chosen id is stored, the host is told, and the window repaints, so the columns show the
    // new routing without waiting for the next tick.
    processorRef.setTrackConfigId (choice.id);
    notifyStateChanged (processorRef);
    repaint();
}

ColumnInfo VantrelEditor::columnInfo (int column) const
{
    // Each setting is read with its own atomic load. column is used as a direct index, so it must
    // be within 0 to 15.
    return ColumnModel::forFlavour (column, processorRef.routeSetting[column].load(),
                                    processorRef.sourceSetting[column].load());
}

//==============================================================================
VantrelEditor::SmallBoxLook::~SmallBoxLook() = default;

juce::Font VantrelEditor::SmallBoxLook::getPopupMenuFont() { return juce::Font (13.0f, juce::Font::plain); }

juce::Font VantrelEditor::SmallBoxLook::getComboBoxFont (juce::ComboBox&) { return juce::Font (12.0f, juce::Font::plain); }
