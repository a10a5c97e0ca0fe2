#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

//==============================================================================
/**
    The two status lines and the dot colour that the window shows for its bridge. Pure: the
    tick gathers what it reads from the bridge and the processor into a StatusLine::Input and
    stores the result in the window's members.
*/
struct StatusLine
{
    struct Input
    {
        int32_t status = 0;         // a BridgeStatus value
        bool named = false;         // the bridge has an instance name
        juce::String displayName;   // the bridge's device name, without quotes
        bool muted = false;         // the mute button is on
        bool flowing = false;       // the instance's FIFO delivers whole blocks
        bool customRouting = false; // any routing setting is not straight
        int channels = 0;           // the track's channel count
        double deviceRate = 0.0;    // Hz
    };

    juce::String text;
    juce::String detail;
    juce::Colour colour;

    static StatusLine make (const Input& input);

    /** "(custom routing)", "channel 1" or "channels 1–n". */
    static juce::String routingSuffix (bool customRouting, int channels);

    /** The device rate in kHz with one decimal place, rounded to nearest: 44100 gives "44.1". */
    static juce::String rateInKilohertz (double rate);
};
