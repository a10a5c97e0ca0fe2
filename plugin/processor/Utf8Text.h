#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

//==============================================================================
/**
    UTF-8 text from outside: a host's saved state, a paste, a name handed to the processor.
*/
struct Utf8Text
{
    /** The text of at most size bytes, up to the first zero byte. Reads no byte past size, and
        replaces every byte that does not start a well-formed sequence (truncated, overlong,
        surrogate or out of range) with U+FFFD, so what comes back is valid UTF-8: the
        framework's string and XML code step over multi-byte sequences by their lead byte and
        would otherwise run past the end of a malformed text. */
    static juce::String decode (const char* bytes, int size);

    /** One character as its bytes spell it. */
    struct Sequence
    {
        uint32_t codePoint = 0;
        int length = 0; // 0: the bytes spell no character
    };

    /** The character whose bytes start at p (at most `available` of them): a lead byte and as
        many continuation bytes as it announces, at their shortest. The value may be a
        surrogate or lie above U+10FFFF (up to U+1FFFFF): the framework writes such values in
        this shape, and the caller decides what they become. Length 0 for a stray continuation
        byte, a lead byte above F7, an overlong form or a sequence cut short. */
    static Sequence next (const uint8_t* p, int available);

    /** True for the characters XML 1.0 allows in a document (tab, line feed, carriage return,
        U+0020 to U+D7FF, U+E000 to U+FFFD, U+10000 to U+10FFFF). */
    static bool isXmlCharacter (uint32_t codePoint);
};
