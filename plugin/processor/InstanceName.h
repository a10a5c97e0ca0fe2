#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The characters an instance name may hold, wherever the name comes from: typed or pasted
    into the window, set through the processor, read from a saved state.

    Control characters (C0 and DEL), U+FFFE, U+FFFF, surrogates and values above U+10FFFF
    become blanks. Controls would reach device names raw (a tab breaks the driver's request,
    which separates its fields by tabs); the others cannot be written into a saved state, and
    a state holding one would be refused whole on the next load. Bytes that spell no
    character at all (a paste of text in another encoding) become U+FFFD each, so they never
    turn into one of those values either. Every other character stays as it is.
*/
struct InstanceName
{
    static juce::String clean (const juce::String& name);
};
