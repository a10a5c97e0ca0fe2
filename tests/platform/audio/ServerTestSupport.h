// Small helpers for calling the hardware interface from tests.
#pragma once

#include <CoreAudio/AudioHardware.h>

#include <string>
#include <vector>

// Uses the given scope (global by default) and always the main element.
inline AudioObjectPropertyAddress globalAddress(AudioObjectPropertySelector selector,
                                                AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal)
{
    return { selector, scope, kAudioObjectPropertyElementMain };
}

template <typename T>
OSStatus getValue(AudioObjectID object, AudioObjectPropertySelector selector, T& value,
                  AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal, CFTypeRef qualifier = nullptr)
{
    const auto address = globalAddress(selector, scope);
    // The size is that of T, so T must be the exact type the property returns. A qualifier is
    // passed as the address of the local CFTypeRef with a pointer's size, and nothing is passed
    // when it is null.
    UInt32 size = sizeof value;
    return AudioObjectGetPropertyData(object, &address, qualifier != nullptr ? UInt32(sizeof qualifier) : 0,
                                      qualifier != nullptr ? &qualifier : nullptr, &size, &value);
}

inline std::vector<AudioObjectID> getIDs(AudioObjectID object, AudioObjectPropertySelector selector,
                                         AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal)
{
    const auto address = globalAddress(selector, scope);
    UInt32 size = 0;
    // Any error or a zero size gives an empty vector; the size written back by the second call
    // trims the result.
    if (AudioObjectGetPropertyDataSize(object, &address, 0, nullptr, &size) != 0)
        return {};
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    if (ids.empty() || AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, ids.data()) != 0)
        return {};
    ids.resize(size / sizeof(AudioObjectID));
    return ids;
}

// Looks a string-qualified translation up on the system object ('uidd' or 'bidp').
inline AudioObjectID translate(AudioObjectPropertySelector selector, const char* text)
{
    CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
    AudioObjectID id = 0;
    // The status is ignored: on failure id stays 0, which is kAudioObjectUnknown.
    getValue(kAudioObjectSystemObject, selector, id, kAudioObjectPropertyScopeGlobal, string);
    CFRelease(string);
    return id;
}

inline std::string text(CFStringRef string)
{
    char buffer[512] = {};
    // A null string, or text that needs more than 511 UTF-8 bytes, gives an empty string.
    if (string == nullptr || ! CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8))
        return {};
    return buffer;
}
