// Reading strings apart: splitting at a separator and reading an integer prefix.
#include "CFStringObject.h"

#include <climits>
#include <vector>

CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef alloc, CFStringRef theString,
                                                  CFStringRef separatorString)
{
    const std::string& text = CFStringObjectFromRef(theString, "CFStringCreateArrayBySeparatingStrings")->utf8;
    const std::string& separator =
        CFStringObjectFromRef(separatorString, "CFStringCreateArrayBySeparatingStrings")->utf8;

    // Byte search is exact for UTF-8: a match of a valid sequence always starts on a character.
    std::vector<const void*> pieces;
    size_t start = 0;
    if (!separator.empty())
    {
        for (size_t found = text.find(separator); found != std::string::npos;
             found = text.find(separator, start))
        {
            pieces.push_back(CFStringFromUTF8(text.substr(start, found - start)));
            start = found + separator.size();
        }
    }
    pieces.push_back(CFStringFromUTF8(text.substr(start)));

    CFArrayRef array = CFArrayCreate(alloc, pieces.data(), static_cast<CFIndex>(pieces.size()),
                                     &kCFTypeArrayCallBacks);
    for (const void* piece : pieces)
        CFRelease(piece);
    return array;
}

SInt32 CFStringGetIntValue(CFStringRef str)
{
    const std::string& text = CFStringObjectFromRef(str, "CFStringGetIntValue")->utf8;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    // Saturates one past INT_MAX, which is exactly -INT_MIN: out-of-range values clamp as on macOS.
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        value = value * 10 + (text[i] - '0');
        if (value > limit)
            value = limit;
    }
    if (negative)
        return static_cast<SInt32>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<SInt32>(value);
}
