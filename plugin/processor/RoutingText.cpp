/*
 * Converts the 16 routing settings to and from their saved comma-separated text. format loads each
 * atomic slot in order and joins the decimal values. restore splits the text on commas, reads each
 * token with parseToken, clamps it, and exchanges it into its slot. A restore of formatted text
 * gives back the same values when they already lay between -2 and highest.
 */
#include "processor/RoutingText.h"

#include "processor/RoutingSetting.h"

#include <limits>

juce::String RoutingText::format (const std::atomic<int32_t> (&settings)[16])
{
    juce::StringArray tokens;
    for (auto& setting : settings)
        tokens.add (juce::String (setting.load()));

    return tokens.joinIntoString (",");
}

void RoutingText::restore (const juce::String& text, int32_t highest, std::atomic<int32_t> (&settings)[16])
{
    juce::StringArray tokens;
    // No quote characters are given, so commas inside a token are never protected; "3,,5" yields
    // an empty middle token, which parseToken reads as 0.
    tokens.addTokens (text, ",", "");

    const int count = juce::jmin (tokens.size(), 16);
    for (int i = 0; i < count; ++i)
    {
        const auto value = parseToken (tokens[i]);
        // Example with highest = 7: "-5" becomes -2 (straight), "-1" stays off, "9" becomes 7 and
        // "3" stays 3.
        settings[i].exchange (value < RoutingSetting::off ? (int32_t) RoutingSetting::straight
                                                          : juce::jmin (value, highest));
    }
}

int32_t RoutingText::parseToken (const juce::String& token)
{
    const char* p = token.toRawUTF8();

    // These are the white-space characters of C's isspace in the default locale: space, and tab
    // through carriage return.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';

    // Accumulate the magnitude, stopping once it is past the 32-bit range.
    constexpr int64_t limit = (int64_t) std::numeric_limits<int32_t>::max() + 1;
    int64_t magnitude = 0;

    // Digits stop at the first non-digit, so "12ab" gives 12. "4294967296" caps at 2147483648:
    // negated it is exactly the 32-bit minimum, and positive it clamps to the maximum.
    for (; *p >= '0' && *p <= '9'; ++p)
        magnitude = juce::jmin (magnitude * 10 + (*p - '0'), limit);

    const int64_t value = negative ? -magnitude : magnitude;
    return (int32_t) juce::jlimit ((int64_t) std::numeric_limits<int32_t>::min(),
                                   (int64_t) std::numeric_limits<int32_t>::max(),
                                   value);
}
