// A reader for the XML property lists of bundles: dictionaries, arrays, strings and the scalar
// elements (kept as their text). Enough for a bundle's Info.plist; no binary lists.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace audioserver
{

struct PlistValue
{
    enum class Kind
    {
        string,
        dictionary,
        array,
        scalar // integer, real, true, false, date, data: the element name or text
    };

    Kind kind = Kind::string;
    std::string text;
    std::vector<std::pair<std::string, PlistValue>> entries; // dictionary, in file order
    std::vector<PlistValue> items;                            // array

    // Declared here, defined where PlistValue is complete: a member vector of pairs holding
    // PlistValue must not have its destructor instantiated inside this class (clang refuses).
    PlistValue();
    PlistValue(const PlistValue&);
    PlistValue(PlistValue&&) noexcept;
    PlistValue& operator=(const PlistValue&);
    PlistValue& operator=(PlistValue&&) noexcept;
    ~PlistValue();

    // The dictionary entry with this key (exact), or null.
    const PlistValue* find(const std::string& key) const;
    // The dictionary entry whose key equals this one ignoring ASCII case (UUID strings), or null.
    const PlistValue* findIgnoringCase(const std::string& key) const;
};

// The root value of an XML property list, or nothing when the text is not one.
std::optional<PlistValue> parsePlist(const std::string& xml);

} // namespace audioserver
