// CFString helpers: the copies that stand for marshalling between processes.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <string>

namespace audioserver
{

// The UTF-8 text of a string ("" for null).
std::string utf8(CFStringRef string);

// A new string object with the same text, never the same object: what the receiving process of a
// marshalled string gets. Null for null.
CFStringRef copyString(CFStringRef string);

// True when the reference is a CFString.
bool isString(CFTypeRef object);

} // namespace audioserver
