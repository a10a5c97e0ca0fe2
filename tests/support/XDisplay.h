#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

//==============================================================================
/**
    A private X server for a test: Debian's Xvfb on a display number it picks itself
    (-displayfd), so that parallel test runs never meet, started the way a plain server is
    started (no window manager, and reset when its last client leaves, which forgets every
    atom interned on it). Real input reaches it through xdotool.
*/
class XDisplay
{
public:
    XDisplay() = default;
    ~XDisplay() { stop(); }

    /** Starts the server and sets DISPLAY for this process; false (with why) when it cannot. */
    bool start (juce::String& whyNot);

    /** The display's name, ":N", once started. */
    const juce::String& name() const noexcept { return displayName; }

    /** Ends the server, as when a user's X session ends, and waits until it has gone. */
    void stop();

    /** Runs xdotool with these arguments on the display; true when it succeeded. */
    static bool xdotool (const juce::StringArray& arguments);

private:
    pid_t pid = -1;
    juce::String displayName;
};
