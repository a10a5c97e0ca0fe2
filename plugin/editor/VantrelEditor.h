#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/ColumnInfo.h"
#include "editor/VantrelUI.h"

#include <array>
#include <memory>

class VantrelProcessor;

//==============================================================================
/**
    The plug-in's window: title, instance-name field and mute button, the status panel and the
    routing panel with a meter and a number box per column, and the track-input configuration
    box. Everything runs on the message thread. It draws everything itself except its three child
    controls; its size is fixed at 510 x 314.

    The members are public for the window's own sources and its tests; nothing else writes them.
    Declaration order matters to destruction: smallBoxLook goes before trackConfigBox (the
    destructor first takes the look off the box), muteAttachment before muteButton (the
    attachment lets go of the button and of the parameter first).
*/
class VantrelEditor : public juce::AudioProcessorEditor,
                      private juce::Timer
{
public:
    explicit VantrelEditor (VantrelProcessor&);
    ~VantrelEditor() override;

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The 15 Hz tick: status lines, configuration box, name field, meters; then a repaint. */
    void timerCallback() override;

    //==============================================================================
    /** Stores the field's trimmed text as the instance name when it differs from the stored one,
        then re-attaches and tells the host. */
    void commitName();

    /** The configuration box's change handler: applies the picked configuration in full. */
    void applyTrackConfig();

    /** What routing column `column` shows (0 <= column < 16). */
    ColumnInfo columnInfo (int column) const;

    /** Builds the route menu of one column and shows it asynchronously. */
    void showRouteMenu (int column);

    /** The route menu's result: does nothing once the window is gone or when id is 0. */
    static void applyRouteChoice (juce::Component::SafePointer<VantrelEditor> window, int column, int id);

    //==============================================================================
    /** The look of the configuration box: the framework's, with smaller fonts. */
    class SmallBoxLook : public juce::LookAndFeel_V4
    {
    public:
        ~SmallBoxLook() override;
        juce::Font getPopupMenuFont() override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;
    };

    static constexpr int kWidth = 510;
    static constexpr int kHeight = 314;
    static constexpr int kMaxColumns = 16;
    static constexpr int kNumMeters = 24;
    static constexpr int kMaxNameLength = 32;

    //==============================================================================
    VantrelProcessor& processorRef;
    juce::TextButton muteButton { "MUTE" };
    juce::ComboBox trackConfigBox;
    int choicesBuiltFor = -1;
    SmallBoxLook smallBoxLook;
    bool configBoxShown = false;
    juce::TextEditor nameEditor;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> muteAttachment;
    juce::String statusText;
    juce::String statusDetail;
    juce::Colour statusColour { 0x00000000u };
    juce::Rectangle<int> meterPanelBounds;
    std::array<juce::Rectangle<float>, kMaxColumns> columnCells {};
    int hoverColumn = -1;
    std::array<float, kNumMeters> meterLevel {};
    std::array<float, kNumMeters> meterHold {};
    std::array<int, kNumMeters> meterHoldTicks {};
    std::array<bool, kNumMeters> meterClip {};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantrelEditor)
};
