#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

//==============================================================================
/**
    A private X display for a test: Debian's Xvfb started on a display number it picks itself
    (-displayfd), so that parallel test runs never meet; stopped by the destructor. Real input
    reaches it through xdotool.
*/
class XDisplay
{
public:
    XDisplay() = default;
    ~XDisplay();

    /** Starts the server and sets DISPLAY for this process; false (with why) when it cannot. */
    bool start (juce::String& whyNot);

    /** Runs xdotool with these arguments on the display; true when it succeeded. */
    static bool xdotool (const juce::StringArray& arguments);

private:
    pid_t pid = -1;
};
