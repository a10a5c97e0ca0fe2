#include "processor/InstanceName.h"

#include "processor/Utf8Text.h"

#include <cstring>
#include <string>

namespace
{
bool allowed (uint32_t c)
{
    return c >= 0x20 && c != 0x7f && Utf8Text::isXmlCharacter (c);
}
} // namespace

juce::String InstanceName::clean (const juce::String& name)
{
    // The framework keeps whatever bytes a string was made from, so they are read here one
    // sequence at a time rather than through its own decoder, which guesses at broken ones.
    const char* raw = name.toRawUTF8();
    const auto* p = reinterpret_cast<const uint8_t*> (raw);
    const int size = (int) std::strlen (raw);

    std::string cleaned;
    cleaned.reserve ((size_t) size);
    bool changed = false;

    for (int i = 0; i < size;)
    {
        const auto s = Utf8Text::next (p + i, size - i);
        if (s.length == 0)
        {
            cleaned.append ("\xef\xbf\xbd");
            changed = true;
            ++i;
        }
        else if (! allowed (s.codePoint))
        {
            cleaned.push_back (' ');
            changed = true;
            i += s.length;
        }
        else
        {
            cleaned.append (raw + i, (size_t) s.length);
            i += s.length;
        }
    }

    return changed ? juce::String::fromUTF8 (cleaned.data(), (int) cleaned.size()) : name;
}
