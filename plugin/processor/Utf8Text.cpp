/*
 * Checks and repairs UTF-8 from outside. next reads one sequence and reports its value and length.
 * decode walks the bytes with it, copying well-formed sequences and replacing each bad byte with
 * U+FFFD. isXmlCharacter tests a decoded value against the XML 1.0 character ranges.
 */
#include "processor/Utf8Text.h"

#include <string>

Utf8Text::Sequence Utf8Text::next (const uint8_t* p, int available)
{
    const uint8_t lead = p[0];
    if (lead < 0x80)
        return { lead, 1 };

    int length = 0;
    uint32_t lowest = 0;
    uint32_t code = 0;
    // Example: E2 82 AC takes the three-byte branch with code 0x2; the continuation bytes make it
    // 0x20AC, which is at least 0x800 and so accepted.
    if (lead >= 0xc0 && lead <= 0xdf)
        length = 2, lowest = 0x80, code = lead & 0x1fu;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3, lowest = 0x800, code = lead & 0x0fu;
    else if (lead >= 0xf0 && lead <= 0xf7)
        length = 4, lowest = 0x10000, code = lead & 0x07u;
    else
        return {};

    if (length > available)
        return {};

    for (int i = 1; i < length; ++i)
    {
        if ((p[i] & 0xc0) != 0x80)
            return {};
        code = (code << 6) | (p[i] & 0x3fu);
    }

    // Overlong forms fail here: C0 80 decodes to 0, below 0x80, so it gets length 0.
    if (code < lowest)
        return {};

    return { code, length };
}

bool Utf8Text::isXmlCharacter (uint32_t c)
{
    if (c < 0x20)
        return c == 0x09 || c == 0x0a || c == 0x0d;

    return (c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
}

juce::String Utf8Text::decode (const char* bytes, int size)
{
    const auto* p = reinterpret_cast<const uint8_t*> (bytes);
    std::string text;
    text.reserve ((size_t) juce::jmax (0, size));

    // A zero byte ends the text even when size reaches further.
    for (int i = 0; i < size && p[i] != 0;)
    {
        const auto s = next (p + i, size - i);
        // Surrogates and values above U+10FFFF that next accepts are turned away here, for example
        // ED A0 80, which spells U+D800.
        const bool wellFormed = s.length > 0 && s.codePoint <= 0x10ffff && (s.codePoint < 0xd800 || s.codePoint > 0xdfff);
        if (wellFormed)
        {
            text.append (bytes + i, (size_t) s.length);
            i += s.length;
        }
        else
        {
            text.append ("\xef\xbf\xbd");
            // Only one byte is skipped, so the continuation bytes after a bad lead each become
            // their own U+FFFD: ED A0 80 gives three replacement characters.
            ++i;
        }
    }

    return juce::String::fromUTF8 (text.c_str(), (int) text.size());
}
