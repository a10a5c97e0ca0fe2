/*
 * Immutable CFString kept as UTF-8. CFStringCreateWithBytes stores only valid UTF-8, or text
 * decoded from a supported single-byte encoding, and the code-point walkers here rely on that.
 * CFStringObject computes its UTF-16 length once, at construction. Comparison works code point by
 * code point in UTF-16 order. C-string output either hands back the stored bytes or converts them
 * through the single-byte helpers of CFStringEncoding.
 */
#include "CFStringEncoding.h"
#include "CFStringObject.h"

#include <climits>
#include <cstring>

namespace
{
CFIndex countUTF16Units(std::string_view utf8)
{
    CFIndex units = 0;
    for (unsigned char byte : utf8)
    {
        // Each byte that is not a continuation byte starts one code point. For example, U+00E9
        // (lead 0xC3) counts 1 and U+1F600 (lead 0xF0) counts 2, for a total of 3.
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1; // four-byte sequences need a surrogate pair
    }
    return units;
}

// Decodes the code point starting at i of valid UTF-8 and moves i past it.
char32_t decodeAt(std::string_view utf8, size_t& i)
{
    const auto lead = static_cast<unsigned char>(utf8[i++]);
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // The mask keeps the lead's payload bits: 0x1F for a two-byte sequence, 0x0F for three bytes
    // and 0x07 for four.
    char32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
    while (extra-- > 0)
        value = (value << 6) | (static_cast<unsigned char>(utf8[i++]) & 0x3F);
    return value;
}

// The UTF-16 unit at the start of a code point's encoding: the code point or its high surrogate.
// Only the first unit can differ between two code points, so comparing code points in this key
// gives UTF-16 order.
char32_t utf16OrderKey(char32_t codePoint)
{
    // For example, U+1F600 maps to 0xD800 + (0xF600 >> 10) = 0xD83D. That key is below U+FFFD, so
    // the emoji sorts before U+FFFD, as it does in UTF-16, even though its code point is larger.
    return codePoint >= 0x10000 ? 0xD800 + ((codePoint - 0x10000) >> 10) : codePoint;
}

bool isASCII(std::string_view bytes)
{
    for (unsigned char byte : bytes)
        if (byte >= 0x80)
            return false;
    return true;
}
} // namespace

// The length is counted once here, so CFStringGetLength costs nothing per call.
CFStringObject::CFStringObject(std::string text, bool isImmortal)
    : CFObject(kCFObjectTypeString, isImmortal), utf8(std::move(text)), utf16Length(countUTF16Units(utf8))
{
}

bool CFStringObject::equals(const CFObject& other) const
{
    // Valid UTF-8 spells each code point one way only, so equal text means equal bytes.
    return utf8 == static_cast<const CFStringObject&>(other).utf8;
}

bool CFStringIsValidUTF8(std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size())
    {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int extra;
        char32_t minimum;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF are never valid, so they fall through to the
        // rejection below.
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            extra = 1;
            minimum = 0x80;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            extra = 2;
            minimum = 0x800;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            extra = 3;
            minimum = 0x10000;
        }
        else
            return false;
        // The input must hold all extra continuation bytes after the lead. For example, a two-byte
        // lead as the final byte leaves 1 <= 1 and is rejected.
        if (bytes.size() - i <= static_cast<size_t>(extra))
            return false;
        char32_t value = lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
        {
            const auto next = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        // This rejects overlong forms, for example E0 80 80 decoding to 0, which is below 0x800.
        // It also rejects surrogates and anything past U+10FFFF.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// Does no validation of its own; the callers in this file pass only checked or decoded text. The
// new string starts with a retain count of 1.
CFStringRef CFStringFromUTF8(std::string text)
{
    const CFObject* object = new CFStringObject(std::move(text), false);
    return static_cast<CFStringRef>(CFObjectToRef(object));
}

CFTypeID CFStringGetTypeID(void) { return kCFObjectTypeString; }

CFStringEncoding CFStringGetSystemEncoding(void) { return kCFStringEncodingUTF8; }

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean)
{
    if (numBytes < 0 || (bytes == nullptr && numBytes > 0))
        return nullptr;
    std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(numBytes));
    // UTF-8 input is stored as given once it validates. ASCII input goes through the single-byte
    // decoder, which rejects any byte of 0x80 or more.
    if (encoding == kCFStringEncodingUTF8)
        return CFStringIsValidUTF8(text) ? CFStringFromUTF8(std::string(text)) : nullptr;
    std::string utf8;
    if (! CFStringEncodingIsSupported(encoding) || ! CFStringDecodeSingleByte(text, encoding, utf8))
        return nullptr;
    return CFStringFromUTF8(std::move(utf8));
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding)
{
    if (cStr == nullptr)
        return nullptr;
    // Reads only up to the first NUL, so a C string cannot carry an embedded NUL.
    return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8*>(cStr),
                                   static_cast<CFIndex>(std::strlen(cStr)), encoding, false);
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString)
{
    // Strings are immutable, so the copy can be the original.
    CFStringObjectFromRef(theString, "CFStringCreateCopy");
    return static_cast<CFStringRef>(CFRetain(theString));
}

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2, CFStringCompareFlags)
{
    const std::string_view a = CFStringObjectFromRef(theString1, "CFStringCompare")->utf8;
    const std::string_view b = CFStringObjectFromRef(theString2, "CFStringCompare")->utf8;
    size_t i = 0, j = 0;
    // The compare flags are ignored, so the comparison is always literal and case-sensitive.
    while (i < a.size() && j < b.size())
    {
        const char32_t x = utf16OrderKey(decodeAt(a, i));
        const char32_t y = utf16OrderKey(decodeAt(b, j));
        if (x != y)
            return x < y ? kCFCompareLessThan : kCFCompareGreaterThan;
    }
    // When one string is a prefix of the other, the shorter one sorts first.
    if (i < a.size())
        return kCFCompareGreaterThan;
    return j < b.size() ? kCFCompareLessThan : kCFCompareEqualTo;
}

CFIndex CFStringGetLength(CFStringRef theString)
{
    // The length is in UTF-16 units, not bytes, so a string of one four-byte character has length
    // 2.
    return CFStringObjectFromRef(theString, "CFStringGetLength")->utf16Length;
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    const std::string& text = CFStringObjectFromRef(theString, "CFStringGetCString")->utf8;
    if (buffer == nullptr || bufferSize <= 0 || ! CFStringEncodingIsSupported(encoding))
        return false;
    std::string converted;
    // ASCII text skips conversion, because every supported encoding stores ASCII as the same
    // bytes.
    const bool direct = encoding == kCFStringEncodingUTF8 || isASCII(text);
    if (! direct && ! CFStringEncodeSingleByte(text, encoding, converted))
        return false;
    const std::string& out = direct ? text : converted;
    // The buffer must hold the terminating NUL as well: "hello" needs a bufferSize of at least 6.
    // On any failure the buffer is left untouched.
    if (static_cast<size_t>(bufferSize) <= out.size())
        return false;
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return true;
}

const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding)
{
    // Only the stored bytes can be handed out: UTF-8, or text that every encoding spells alike.
    const std::string& text = CFStringObjectFromRef(theString, "CFStringGetCStringPtr")->utf8;
    if (encoding == kCFStringEncodingUTF8 || (CFStringEncodingIsSupported(encoding) && isASCII(text)))
        return text.c_str();
    return nullptr;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    if (length < 0)
        return kCFNotFound;
    // One UTF-16 unit takes at most 3 UTF-8 bytes, and a surrogate pair takes 4 bytes for 2 units.
    // Lengths that would overflow give kCFNotFound. Single-byte encodings need one byte per unit.
    if (encoding == kCFStringEncodingUTF8)
        return length > LONG_MAX / 3 ? CFIndex{kCFNotFound} : length * 3;
    return length;
}
