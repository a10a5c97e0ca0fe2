#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    A private X server (Xvfb) for tests that need real windows and real input. start() runs
    Xvfb on a display number that the server itself picks as free, and points DISPLAY at it;
    call it before the framework first looks for displays. input() drives the pointer and the
    keyboard through xdotool, whose events queue in the server until the test pumps the message
    loop.
*/
struct VirtualDisplay
{
    /** False (with the reason) when Xvfb could not be started. */
    static bool start (juce::String& whyNot);

    /** Ends the server that start() ran (only that process). */
    static void stop();

    /** Runs xdotool with these arguments and waits for it; true when it succeeded. */
    static bool input (const juce::String& arguments);
};
