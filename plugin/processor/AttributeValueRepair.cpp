#include "processor/AttributeValueRepair.h"

#include "processor/Utf8Text.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace
{
constexpr uint32_t kBeyondUnicode = 0x110000;

bool isDigit (char c, bool hex)
{
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

uint32_t digitValue (char c)
{
    if (c >= '0' && c <= '9')
        return (uint32_t) (c - '0');
    return (uint32_t) ((c | 0x20) - 'a' + 10);
}

// The length of the character reference "&#...;" or "&#x...;" at the start of text, and its
// value (saturated just above Unicode's range), or 0 when text starts with no such reference.
size_t characterReference (std::string_view text, uint32_t& value)
{
    if (text.size() < 4 || text[0] != '&' || text[1] != '#')
        return 0;

    const bool hex = text[2] == 'x';
    size_t i = hex ? 3 : 2;
    const size_t firstDigit = i;
    value = 0;

    for (; i < text.size() && isDigit (text[i], hex); ++i)
        value = std::min<uint32_t> (value * (hex ? 16u : 10u) + digitValue (text[i]), kBeyondUnicode);

    return i > firstDigit && i < text.size() && text[i] == ';' ? i + 1 : 0;
}

// Copies one attribute value (without its quotes), blanking the characters XML forbids.
void repairValue (std::string_view value, std::string& out)
{
    const auto* bytes = reinterpret_cast<const uint8_t*> (value.data());

    for (size_t i = 0; i < value.size();)
    {
        if (uint32_t referenced = 0; value[i] == '&')
        {
            const size_t length = characterReference (value.substr (i), referenced);
            if (length > 0 && ! Utf8Text::isXmlCharacter (referenced))
            {
                out.push_back (' ');
                i += length;
                continue;
            }
        }

        const auto s = Utf8Text::next (bytes + i, (int) std::min<size_t> (value.size() - i, 4));
        if (s.length > 0 && ! Utf8Text::isXmlCharacter (s.codePoint))
        {
            out.push_back (' ');
            i += (size_t) s.length;
        }
        else
        {
            // Bytes that spell nothing are left for the parser to refuse.
            const size_t length = s.length > 0 ? (size_t) s.length : 1;
            out.append (value.substr (i, length));
            i += length;
        }
    }
}

// Just past the first `closing` at or after `from`; npos when there is none.
size_t pastClosing (std::string_view text, size_t from, std::string_view closing)
{
    const auto end = text.find (closing, from);
    return end == std::string_view::npos ? end : end + closing.size();
}
} // namespace

std::string AttributeValueRepair::blankForbiddenCharacters (const char* utf8, size_t size)
{
    const std::string_view text (utf8, size);
    std::string out;
    out.reserve (size);

    size_t at = 0; // everything before `at` is in out already
    for (;;)
    {
        // Character data runs to the next markup; nothing in it is repaired.
        const size_t open = text.find ('<', at);
        if (open == std::string_view::npos)
            break;

        const auto rest = text.substr (open);
        size_t end = std::string_view::npos;

        if (rest.substr (0, 4) == "<!--")
            end = pastClosing (text, open + 4, "-->");
        else if (rest.substr (0, 9) == "<![CDATA[")
            end = pastClosing (text, open + 9, "]]>");
        else if (rest.substr (0, 2) == "<?")
            end = pastClosing (text, open + 2, "?>");
        else if (rest.substr (0, 2) == "<!")
            break; // a document type: refused whatever it holds
        else if (rest.substr (0, 2) == "</")
            end = pastClosing (text, open + 2, ">");
        else
        {
            // A start tag: quotes open and close its attribute values, and the first '>'
            // outside them ends it.
            out.append (text.substr (at, open + 1 - at));
            size_t i = open + 1;
            for (;;)
            {
                const size_t next = text.find_first_of ("\"'>", i);
                if (next == std::string_view::npos || text[next] == '>')
                {
                    end = next == std::string_view::npos ? next : next + 1;
                    at = i;
                    break;
                }

                const size_t close = text.find (text[next], next + 1);
                if (close == std::string_view::npos)
                {
                    at = i;
                    break;
                }

                out.append (text.substr (i, next + 1 - i));
                repairValue (text.substr (next + 1, close - next - 1), out);
                out.push_back (text[close]);
                i = close + 1;
            }
        }

        if (end == std::string_view::npos)
            break;

        out.append (text.substr (at, end - at));
        at = end;
    }

    out.append (text.substr (at));
    return out;
}
