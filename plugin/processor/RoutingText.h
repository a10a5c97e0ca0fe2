#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

//==============================================================================
/**
    The saved form of a routing array: 16 decimal integers joined by single commas.
*/
struct RoutingText
{
    /** "-2,-2,..." from the 16 entries, slot 0 first (atomic loads). */
    static juce::String format (const std::atomic<int32_t> (&settings)[16]);

    /** Stores the tokens of text into the leading slots (atomic exchanges), repairing each:
        below -1 becomes straight, above highest becomes highest. Slots without a token and
        tokens past the 16th are left alone. */
    static void restore (const juce::String& text, int32_t highest, std::atomic<int32_t> (&settings)[16]);

    /** A token read as C's atoi reads it (leading white space, optional sign, decimal digits,
        0 when there are none) but saturating at the 32-bit range instead of overflowing. */
    static int32_t parseToken (const juce::String& token);
};
