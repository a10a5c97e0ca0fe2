// CFUUID: constant UUIDs are immortal and interned by value; created UUIDs are counted objects.
#include "CFObject.h"
#include "CFStringObject.h"

#include <CoreFoundation/CFUUID.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace
{
using UUIDValue = std::array<UInt8, 16>;

// Holds the 16 raw bytes; equals compares them with those of the other object read as a UUID
// object.
struct CFUUIDObject final : CFObject
{
    CFUUIDObject(const UUIDValue& v, bool isImmortal) : CFObject(kCFObjectTypeUUID, isImmortal), value(v) {}

    bool equals(const CFObject& other) const override
    {
        return value == static_cast<const CFUUIDObject&>(other).value;
    }

    std::string describe() const override
    {
        // 32 uppercase hex digits and 4 hyphens make 36 characters, plus the terminator.
        char text[37];
        std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                      value[0], value[1], value[2], value[3], value[4], value[5], value[6], value[7], value[8],
                      value[9], value[10], value[11], value[12], value[13], value[14], value[15]);
        return text;
    }

    const UUIDValue value;
};

UUIDValue fromBytes(const CFUUIDBytes& bytes)
{
    // The assert backs the fixed 16-byte copies here and in CFUUIDGetUUIDBytes.
    static_assert(sizeof(CFUUIDBytes) == 16);
    UUIDValue value;
    std::memcpy(value.data(), &bytes, 16);
    return value;
}

CFUUIDRef toRef(const CFUUIDObject* object) { return static_cast<CFUUIDRef>(CFObjectToRef(object)); }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

CFTypeID CFUUIDGetTypeID(void) { return kCFObjectTypeUUID; }

CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef, UInt8 byte0, UInt8 byte1, UInt8 byte2, UInt8 byte3,
                                         UInt8 byte4, UInt8 byte5, UInt8 byte6, UInt8 byte7, UInt8 byte8,
                                         UInt8 byte9, UInt8 byte10, UInt8 byte11, UInt8 byte12, UInt8 byte13,
                                         UInt8 byte14, UInt8 byte15)
{
    // Never destroyed: constant UUIDs live for the whole process, past static destructors.
    static std::mutex* mutex = new std::mutex;
    // Keyed by the 16 bytes, so the same value always yields the same object.
    static auto* constants = new std::map<UUIDValue, const CFUUIDObject*>;

    const UUIDValue value{byte0, byte1, byte2,  byte3,  byte4,  byte5,  byte6,  byte7,
                          byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15};
    std::lock_guard<std::mutex> lock(*mutex);
    // Under the lock, the first caller for a value creates the immortal object and later callers
    // receive the same pointer; no reference is added for the caller.
    auto [it, inserted] = constants->try_emplace(value, nullptr);
    if (inserted)
        it->second = new CFUUIDObject(value, true);
    return toRef(it->second);
}

CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes bytes)
{
    // Each call makes a new object with count 1; these are not interned, even when they equal a
    // constant.
    return toRef(new CFUUIDObject(fromBytes(bytes), false));
}

CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef, CFStringRef uuidStr)
{
    if (uuidStr == nullptr)
        return nullptr;
    const std::string& text = CFStringObjectFromRef(uuidStr, "CFUUIDCreateFromString")->utf8;
    // Only the 8-4-4-4-12 form is read, exactly 36 bytes; braces or missing hyphens yield nullptr.
    if (text.size() != 36)
        return nullptr;
    UUIDValue value{};
    size_t byte = 0;
    for (size_t i = 0; i < text.size();)
    {
        // Hyphens must sit at offsets 8, 13, 18 and 23. Every other pair of characters gives one
        // byte, so the 32 digits fill exactly 16 bytes; for example "0A" becomes 10, in either
        // letter case.
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            if (text[i++] != '-')
                return nullptr;
            continue;
        }
        const int high = hexDigit(text[i]);
        // i + 1 stays in range because each group has an even length and the pairs start at its
        // beginning.
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return nullptr;
        value[byte++] = static_cast<UInt8>(high * 16 + low);
        i += 2;
    }
    return toRef(new CFUUIDObject(value, false));
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid)
{
    const auto* object = CFObjectAs<CFUUIDObject>(uuid, kCFObjectTypeUUID, "CFUUIDGetUUIDBytes");
    CFUUIDBytes bytes;
    std::memcpy(&bytes, object->value.data(), 16);
    return bytes;
}
