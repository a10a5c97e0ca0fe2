// CFString as stored: valid UTF-8 plus its length in UTF-16 units (the unit CF counts in).
#pragma once

#include "CFObject.h"

#include <CoreFoundation/CFString.h>

#include <string>
#include <string_view>

struct CFStringObject final : CFObject
{
    CFStringObject(std::string text, bool isImmortal);

    bool equals(const CFObject& other) const override;
    std::string describe() const override { return utf8; }

    const std::string utf8;
    const CFIndex utf16Length;
};

// True when bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool CFStringIsValidUTF8(std::string_view bytes);

// A new string (reference count 1) from text that is already known to be valid UTF-8.
CFStringRef CFStringFromUTF8(std::string text);

inline const CFStringObject* CFStringObjectFromRef(CFStringRef string, const char* function)
{
    return CFObjectAs<CFStringObject>(string, kCFObjectTypeString, function);
}
