// Conversions between the UTF-8 that strings store and the single-byte encodings (ASCII, ISO
// Latin 1, Mac Roman).
#pragma once

#include <CoreFoundation/CFString.h>

#include <string>
#include <string_view>

bool CFStringEncodingIsSupported(CFStringEncoding encoding);

// Bytes in a single-byte encoding to UTF-8; false when a byte has no character there (ASCII
// above 0x7F).
bool CFStringDecodeSingleByte(std::string_view bytes, CFStringEncoding encoding, std::string& utf8);

// Valid UTF-8 to a single-byte encoding; false when a character has no byte there.
bool CFStringEncodeSingleByte(std::string_view utf8, CFStringEncoding encoding, std::string& bytes);
