/*
 * Checks that CFUUID values made from a constant, from raw bytes and from a string compare equal
 * and carry the same bytes. It also checks that constant UUIDs are one shared object that extra
 * releases do not free, and that malformed strings give no UUID. CFHolder releases created UUIDs
 * even when an assertion returns early.
 */
#include "CFTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// 443ABAB8-E7B3-491A-B985-BEB9187030DB
const CFUUIDBytes kPlugInTypeBytes = {0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A,
                                      0xB9, 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB};

CFUUIDRef plugInTypeConstant()
{
    return CFUUIDGetConstantUUIDWithBytes(kCFAllocatorDefault, 0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A, 0xB9,
                                          0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB);
}

// Compares all 16 bytes of the struct in one call.
bool sameBytes(const CFUUIDBytes& a, const CFUUIDBytes& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
} // namespace

TEST(CFUUID, ConstantEqualsUUIDCreatedFromItsBytesOrString)
{
    CFHolder<CFUUIDRef> fromBytes(CFUUIDCreateFromUUIDBytes(kCFAllocatorDefault, kPlugInTypeBytes));
    // Mixes lower and upper case hex digits, so the equality below needs case-insensitive parsing.
    CFHolder<CFUUIDRef> fromString(
        CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR("443abab8-E7B3-491A-B985-BEB9187030DB")));
    ASSERT_TRUE(fromBytes);
    ASSERT_TRUE(fromString);
    EXPECT_TRUE(CFEqual(plugInTypeConstant(), fromBytes.get()));
    EXPECT_TRUE(CFEqual(fromString.get(), fromBytes.get()));
    EXPECT_TRUE(sameBytes(CFUUIDGetUUIDBytes(fromString.get()), kPlugInTypeBytes));

    EXPECT_FALSE(CFEqual(IUnknownUUID, fromBytes.get()));
    const CFUUIDBytes unknown = CFUUIDGetUUIDBytes(IUnknownUUID);
    EXPECT_EQ(unknown.byte8, 0xC0);
    EXPECT_EQ(unknown.byte15, 0x46);
}

TEST(CFUUID, ConstantsAreOneImmortalObjectPerValue)
{
    CFUUIDRef constant = plugInTypeConstant();
    EXPECT_EQ(constant, plugInTypeConstant());
    // Two releases would free a counted object obtained without create or copy, so the byte read
    // afterwards checks that the constant survived.
    CFRelease(constant);
    CFRelease(constant);
    EXPECT_TRUE(sameBytes(CFUUIDGetUUIDBytes(plugInTypeConstant()), kPlugInTypeBytes));
}

TEST(CFUUID, MalformedStringsGiveNoUUID)
{
    // The cases are empty, no dashes, one digit short, one character extra, an underscore for a
    // dash, and a non-hex first digit.
    const char* bad[] = {"", "443ABAB8E7B3491AB985BEB9187030DB", "443ABAB8-E7B3-491A-B985-BEB9187030D",
                         "443ABAB8-E7B3-491A-B985-BEB9187030DBX", "443ABAB8-E7B3-491A-B985_BEB9187030DB",
                         "G43ABAB8-E7B3-491A-B985-BEB9187030DB"};
    for (const char* text : bad)
    {
        auto string = makeString(text);
        EXPECT_EQ(CFUUIDCreateFromString(kCFAllocatorDefault, string.get()), nullptr) << text;
    }
}
