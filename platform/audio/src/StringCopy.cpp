/*
 * Converts CFStrings to std::string via UTF-8 and builds fresh string objects from that text.
 */
#include "StringCopy.h"

#include <vector>

namespace audioserver
{

std::string utf8(CFStringRef string)
{
    if (string == nullptr)
        return {};
    // Uses the string's own UTF-8 pointer when it offers one; otherwise converts into a buffer
    // sized for the worst case plus the terminator, giving "" if conversion fails.
    if (const char* direct = CFStringGetCStringPtr(string, kCFStringEncodingUTF8))
        return direct;
    const CFIndex capacity = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(size_t(capacity), '\0');
    if (! CFStringGetCString(string, buffer.data(), capacity, kCFStringEncodingUTF8))
        return {};
    return buffer.data();
}

CFStringRef copyString(CFStringRef string)
{
    if (string == nullptr)
        return nullptr;
    // Built from the text alone, not from the object, so the result is a newly created string.
    const std::string text = utf8(string);
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                   CFIndex(text.size()), kCFStringEncodingUTF8, false);
}

bool isString(CFTypeRef object)
{
    return object != nullptr && CFGetTypeID(object) == CFStringGetTypeID();
}

} // namespace audioserver
