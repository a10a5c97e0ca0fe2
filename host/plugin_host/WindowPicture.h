#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    Pictures of a plug-in window without a display: the window and its child controls drawn
    off screen by the software renderer, and written as PNG files.

    The framework takes its fonts from the folders that JUCE_FONT_PATH names (else from the
    system's font configuration). useFontFolder points it at one folder unless the caller's
    environment already names one, so that the same state gives the same pixels on every run;
    it must run before the first text is drawn. A folder without fonts draws no text but does
    not stop the window from drawing.
*/
struct WindowPicture
{
    static void useFontFolder (const char* folder = VANTREL_FONT_DIR);

    /** The whole window with its children, at its own size. */
    static juce::Image render (juce::Component& window);

    /** Writes the picture as PNG (creating the folder); false when it could not be written. */
    static bool writePng (const juce::Image& picture, const juce::File& file);
};
