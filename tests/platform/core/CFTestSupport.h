// Owning holder for CF objects in tests, so a failed assertion does not leak.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <string>

// Owns one CF reference and releases it once when the holder goes out of scope. Copying is deleted
// and no move is declared, so a holder can be returned only as a prvalue, which relies on C++17
// guaranteed copy elision.
template <typename Ref>
struct CFHolder
{
    explicit CFHolder(Ref r = nullptr) : ref(r) {}
    ~CFHolder()
    {
        if (ref != nullptr)
            CFRelease(ref);
    }
    CFHolder(const CFHolder&) = delete;
    CFHolder& operator=(const CFHolder&) = delete;

    Ref get() const { return ref; }
    explicit operator bool() const { return ref != nullptr; }

    Ref ref;
};

inline std::string toStdString(CFStringRef s)
{
    // Falls back to the placeholder whenever CFStringGetCStringPtr gives no direct pointer.
    const char* text = CFStringGetCStringPtr(s, kCFStringEncodingUTF8);
    return text != nullptr ? std::string(text) : std::string("<not UTF-8>");
}

inline CFHolder<CFStringRef> makeString(const char* utf8)
{
    return CFHolder<CFStringRef>(CFStringCreateWithCString(kCFAllocatorDefault, utf8, kCFStringEncodingUTF8));
}
