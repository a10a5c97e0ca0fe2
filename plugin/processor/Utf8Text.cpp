#include "processor/Utf8Text.h"

#include <string>

namespace
{
// Length of the well-formed sequence at p (at most `available` bytes), or 0.
int sequenceLength (const uint8_t* p, int available)
{
    const uint8_t lead = p[0];
    if (lead < 0x80)
        return 1;

    int length = 0;
    uint32_t lowest = 0;
    uint32_t code = 0;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2, lowest = 0x80, code = lead & 0x1fu;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3, lowest = 0x800, code = lead & 0x0fu;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4, lowest = 0x10000, code = lead & 0x07u;
    else
        return 0;

    if (length > available)
        return 0;

    for (int i = 1; i < length; ++i)
    {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3fu);
    }

    const bool surrogate = code >= 0xd800 && code <= 0xdfff;
    return code < lowest || code > 0x10ffff || surrogate ? 0 : length;
}
} // namespace

juce::String Utf8Text::decode (const char* bytes, int size)
{
    const auto* p = reinterpret_cast<const uint8_t*> (bytes);
    std::string text;
    text.reserve ((size_t) juce::jmax (0, size));

    for (int i = 0; i < size && p[i] != 0;)
    {
        if (const int length = sequenceLength (p + i, size - i); length > 0)
        {
            text.append (bytes + i, (size_t) length);
            i += length;
        }
        else
        {
            text.append ("\xef\xbf\xbd");
            ++i;
        }
    }

    return juce::String::fromUTF8 (text.c_str(), (int) text.size());
}
