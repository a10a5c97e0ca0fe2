// Conversions between the stored UTF-8 and the single-byte encodings that C strings may use.
#include "CFStringEncoding.h"

#include <algorithm>
#include <iterator>

namespace
{
// Mac Roman 0x80 to 0xFF as Unicode code points (0x00 to 0x7F are ASCII).
constexpr char32_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Picks 1 to 4 bytes by range. For example, U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void appendUTF8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The byte that holds a code point in a single-byte encoding; false when it holds none.
bool encodeByte(char32_t c, CFStringEncoding encoding, unsigned char& byte)
{
    // ASCII maps to itself in every encoding, which is the only case that kCFStringEncodingASCII
    // accepts.
    if (c < 0x80)
    {
        byte = static_cast<unsigned char>(c);
        return true;
    }
    // In Latin-1, each code point up to 0xFF is its own byte value.
    if (encoding == kCFStringEncodingISOLatin1 && c <= 0xFF)
    {
        byte = static_cast<unsigned char>(c);
        return true;
    }
    if (encoding == kCFStringEncodingMacRoman)
    {
        // The search is linear over 128 entries, and the entry's index plus 0x80 is the byte. A
        // code point missing from the table has no Mac Roman byte.
        const auto* found = std::find(std::begin(kMacRomanHigh), std::end(kMacRomanHigh), c);
        if (found != std::end(kMacRomanHigh))
        {
            byte = static_cast<unsigned char>(0x80 + (found - std::begin(kMacRomanHigh)));
            return true;
        }
    }
    return false;
}
} // namespace

// UTF-8 plus the three single-byte encodings that the decoder and encoder handle.
bool CFStringEncodingIsSupported(CFStringEncoding encoding)
{
    return encoding == kCFStringEncodingUTF8 || encoding == kCFStringEncodingASCII
           || encoding == kCFStringEncodingISOLatin1 || encoding == kCFStringEncodingMacRoman;
}

bool CFStringDecodeSingleByte(std::string_view bytes, CFStringEncoding encoding, std::string& utf8)
{
    // The output is cleared first, so on failure it holds only the bytes converted before the bad
    // byte.
    utf8.clear();
    // This is only a lower bound: each byte of 0x80 or more grows to 2 or 3 UTF-8 bytes.
    utf8.reserve(bytes.size());
    for (unsigned char byte : bytes)
    {
        if (byte < 0x80)
            utf8 += static_cast<char>(byte);
        else if (encoding == kCFStringEncodingISOLatin1)
            appendUTF8(utf8, byte);
        else if (encoding == kCFStringEncodingMacRoman)
            appendUTF8(utf8, kMacRomanHigh[byte - 0x80]);
        else
            return false;
    }
    return true;
}

// Decodes the UTF-8 input inline, one code point at a time, and fails at the first code point the
// target encoding cannot hold. Bytes already written stay in the output.
bool CFStringEncodeSingleByte(std::string_view utf8, CFStringEncoding encoding, std::string& bytes)
{
    bytes.clear();
    bytes.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size())
    {
        const auto lead = static_cast<unsigned char>(utf8[i++]);
        int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        // The bound on i stops a sequence cut short at the end of the input from reading past it.
        while (extra-- > 0 && i < utf8.size())
            c = (c << 6) | (static_cast<unsigned char>(utf8[i++]) & 0x3F);
        unsigned char byte = 0;
        if (! encodeByte(c, encoding, byte))
            return false;
        bytes += static_cast<char>(byte);
    }
    return true;
}
