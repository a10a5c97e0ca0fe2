#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Text from bytes that claim to be UTF-8 but come from outside (a host's saved state).
*/
struct Utf8Text
{
    /** The text of at most size bytes, up to the first zero byte. Reads no byte past size, and
        replaces every byte that does not start a well-formed sequence (truncated, overlong,
        surrogate or out of range) with U+FFFD, so what comes back is valid UTF-8: the
        framework's string and XML code step over multi-byte sequences by their lead byte and
        would otherwise run past the end of a malformed text. */
    static juce::String decode (const char* bytes, int size);
};
