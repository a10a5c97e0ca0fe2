/*
 * Parses the XML text of a property list by recursive descent over one string, with a cursor that
 * only moves forward. parsePlist builds a Reader over the text and asks it for the document: an
 * opening plist tag, exactly one value and the matching close tag, with anything after that close
 * ignored. value reads one element and recurses for dictionary entries and array items, while
 * openTag and closeTag first skip any declarations and comments in front of a tag. Any malformed
 * piece makes the whole parse return nothing rather than a partial tree.
 */
#include "PlistReader.h"

#include <cctype>

namespace audioserver
{
namespace
{

// Compares byte by byte through std::tolower; the unsigned char cast keeps bytes above 127 from
// being passed as negative values, which tolower does not accept. Strings of different lengths
// never match.
bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

class Reader
{
public:
    // Holds a reference to the text, not a copy, so the string must outlive the Reader; parsePlist
    // keeps it alive for its one document call.
    explicit Reader(const std::string& text) : s(text) {}

    std::optional<PlistValue> document()
    {
        skipMisc();
        std::string name;
        bool selfClosing = false;
        // A self-closing <plist/> is refused because the root must contain a value.
        if (! openTag(name, selfClosing) || name != "plist" || selfClosing)
            return std::nullopt;
        auto root = value();
        if (! root || ! closeTag("plist"))
            return std::nullopt;
        return root;
    }

private:
    const std::string& s;
    size_t pos = 0;

    // Compares at most the length of text from pos, so near the end of s a shorter remainder
    // simply fails to match. pos never passes s.size() in this reader, which compare requires.
    bool startsWith(const char* text) const { return s.compare(pos, std::char_traits<char>::length(text), text) == 0; }

    void skipSpace()
    {
        while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos])))
            ++pos;
    }

    // Whitespace, the XML declaration, the document type and comments.
    void skipMisc()
    {
        // Loops because a declaration, a document type and comments may follow each other in any
        // order.
        for (;;)
        {
            skipSpace();
            const char* end = nullptr;
            // "<!--" is tested before "<!" so that a comment ends at "-->" and not at the first
            // '>' inside it.
            if (startsWith("<?"))
                end = "?>";
            else if (startsWith("<!--"))
                end = "-->";
            else if (startsWith("<!"))
                end = ">";
            else
                return;
            const size_t close = s.find(end, pos);
            // An unterminated construct moves pos to the end, so the caller's next test fails
            // instead of looping forever.
            pos = close == std::string::npos ? s.size() : close + std::char_traits<char>::length(end);
        }
    }

    // "<name attributes>" or "<name/>"; the attributes are skipped.
    bool openTag(std::string& name, bool& selfClosing)
    {
        skipMisc();
        // A closing tag is refused here so that the loops over a dictionary's or an array's
        // children can stop at it.
        if (pos >= s.size() || s[pos] != '<' || startsWith("</"))
            return false;
        const size_t close = s.find('>', pos);
        if (close == std::string::npos)
            return false;
        std::string inside = s.substr(pos + 1, close - pos - 1);
        pos = close + 1;
        // A trailing slash marks the short form: "<true/>" gives inside "true/", then selfClosing
        // true and name "true".
        selfClosing = ! inside.empty() && inside.back() == '/';
        if (selfClosing)
            inside.pop_back();
        // The name ends at the first whitespace; with none, nameEnd is npos and substr takes all
        // of inside.
        const size_t nameEnd = inside.find_first_of(" \t\r\n");
        name = inside.substr(0, nameEnd);
        return ! name.empty();
    }

    bool closeTag(const std::string& name)
    {
        skipMisc();
        // The name is matched exactly, then whitespace may come before '>': "</key >" closes a
        // key, while "</keyx>" fails at the 'x'.
        const std::string tag = "</" + name;
        if (! startsWith(tag.c_str()))
            return false;
        pos += tag.size();
        skipSpace();
        if (pos >= s.size() || s[pos] != '>')
            return false;
        ++pos;
        return true;
    }

    // Character data up to the next tag, with the five predefined entities decoded.
    std::optional<std::string> characters(const std::string& element)
    {
        // Text runs only to the next '<', and the element must close there, so a nested element
        // inside a string or key fails the parse.
        const size_t end = s.find('<', pos);
        if (end == std::string::npos)
            return std::nullopt;
        std::string raw = s.substr(pos, end - pos);
        pos = end;
        if (! closeTag(element))
            return std::nullopt;
        std::string out;
        for (size_t i = 0; i < raw.size(); ++i)
        {
            if (raw[i] != '&')
            {
                out += raw[i];
                continue;
            }
            // Only these five named entities are decoded; a numeric reference such as "&#38;" or a
            // bare '&' makes the whole value fail.
            static const std::pair<const char*, char> entities[] = {
                { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' }
            };
            bool decoded = false;
            for (auto& [entity, ch] : entities)
            {
                const size_t length = std::char_traits<char>::length(entity);
                if (raw.compare(i, length, entity) == 0)
                {
                    out += ch;
                    // Skips the rest of the entity: for "&amp;" length is 5, so i moves 4 further
                    // and the loop's own ++i passes the ';'.
                    i += length - 1;
                    decoded = true;
                    break;
                }
            }
            if (! decoded)
                return std::nullopt;
        }
        return out;
    }

    std::optional<PlistValue> value()
    {
        std::string name;
        bool selfClosing = false;
        if (! openTag(name, selfClosing))
            return std::nullopt;
        PlistValue v;
        if (name == "dict")
        {
            v.kind = PlistValue::Kind::dictionary;
            if (selfClosing)
                return v;
            for (;;)
            {
                skipMisc();
                if (startsWith("</"))
                    break;
                std::string keyName;
                bool keyClosed = false;
                if (! openTag(keyName, keyClosed) || keyName != "key")
                    return std::nullopt;
                std::string key;
                // Each dictionary entry is a key followed by exactly one value; "<key/>" gives an
                // empty key, and any other element in key position fails.
                if (! keyClosed)
                {
                    auto text = characters("key");
                    if (! text)
                        return std::nullopt;
                    key = *text;
                }
                auto entry = value();
                if (! entry)
                    return std::nullopt;
                // Keys keep file order and duplicates are all kept, so find returns the first of
                // them.
                v.entries.emplace_back(std::move(key), std::move(*entry));
            }
            if (! closeTag("dict"))
                return std::nullopt;
            return v;
        }
        if (name == "array")
        {
            v.kind = PlistValue::Kind::array;
            if (selfClosing)
                return v;
            for (;;)
            {
                skipMisc();
                if (startsWith("</"))
                    break;
                auto item = value();
                if (! item)
                    return std::nullopt;
                v.items.push_back(std::move(*item));
            }
            if (! closeTag("array"))
                return std::nullopt;
            return v;
        }
        // Any other element name, known or not, becomes a scalar holding its text.
        v.kind = name == "string" ? PlistValue::Kind::string : PlistValue::Kind::scalar;
        if (selfClosing)
        {
            // A self-closing scalar keeps its element name as text, so "<true/>" yields "true",
            // while "<string/>" yields an empty string.
            v.text = v.kind == PlistValue::Kind::string ? std::string() : name;
            return v;
        }
        // "<integer>42</integer>" keeps "42" as text; no number conversion is done here.
        auto text = characters(name);
        if (! text)
            return std::nullopt;
        v.text = *text;
        return v;
    }
};

} // namespace

PlistValue::PlistValue() = default;
PlistValue::PlistValue(const PlistValue&) = default;
PlistValue::PlistValue(PlistValue&&) noexcept = default;
PlistValue& PlistValue::operator=(const PlistValue&) = default;
PlistValue& PlistValue::operator=(PlistValue&&) noexcept = default;
PlistValue::~PlistValue() = default;

// A linear scan in file order; on an array or a scalar, entries is empty and the result is null.
const PlistValue* PlistValue::find(const std::string& key) const
{
    for (auto& [k, v] : entries)
        if (k == key)
            return &v;
    return nullptr;
}

const PlistValue* PlistValue::findIgnoringCase(const std::string& key) const
{
    for (auto& [k, v] : entries)
        if (equalIgnoringCase(k, key))
            return &v;
    return nullptr;
}

// The Reader is a temporary that borrows xml only for this call; the returned tree owns copies of
// all its text.
std::optional<PlistValue> parsePlist(const std::string& xml)
{
    return Reader(xml).document();
}

} // namespace audioserver
