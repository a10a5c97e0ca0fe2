#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/**
    The window's fixed rectangles, sliced out of its bounds: the child controls' places (used
    by resized) and the panels and rows that paint draws in. One derivation for both, so the
    controls and the drawing never disagree.
*/
struct WindowLayout
{
    juce::Rectangle<int> content, header;
    juce::Rectangle<int> muteButton, nameEditor, trackConfigBox;
    juce::Rectangle<int> logoBox, titleWord, flavourWord;
    juce::Rectangle<int> statusPanel, routingPanel;

    /** titleAreaWidth: the header's width left of the name field (it differs by flavour). */
    static WindowLayout compute (juce::Rectangle<int> bounds, int titleAreaWidth);

    //==============================================================================
    /** The rows of the routing panel, which depend on whether channel names are drawn and
        whether the configuration box is shown. */
    struct Routing
    {
        juce::Rectangle<int> inner, boxRow, labelRow, nameRow, meterArea, scale, columns, hint;
        int meterTop() const noexcept { return meterArea.getY(); }
        int meterBottom() const noexcept { return meterArea.getBottom(); }
    };

    static Routing routing (juce::Rectangle<int> routingPanel, bool hasChannelNames, bool configBoxShown);

    //==============================================================================
    /** Geometry of n columns (n >= 1) across the columns area. */
    struct Columns
    {
        float x0, colW, meterW, cellW;
        float centre (int k) const noexcept { return x0 + ((float) k + 0.5f) * colW; }
    };

    static Columns columns (juce::Rectangle<int> columnsArea, int n);

    static constexpr int kNameFieldEnd = 296; // the name field ends this far into the header
};
