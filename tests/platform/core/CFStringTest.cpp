/*
 * Pins down the CFString behaviour the audio code leans on: format substitution, splitting at a
 * separator, reading leading integers, exact comparison, encoding checks on creation and
 * conversion, and constant strings. Strings are made with makeString and read back with
 * toStdString, and split wraps the separating call so that each case compares a plain vector of
 * std::string.
 */
#include "CFTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace
{
// A CFSTR constant made during static initialisation, as driver tables do.
const CFStringRef kStaticConstant = CFSTR("Vantrel Send");

std::vector<std::string> split(const char* text, CFStringRef separator)
{
    auto string = makeString(text);
    CFHolder<CFArrayRef> pieces(CFStringCreateArrayBySeparatingStrings(kCFAllocatorDefault, string.get(), separator));
    std::vector<std::string> out;
    // A null array is reported as a single "<no array>" field, so a failed call shows up as a
    // mismatch instead of a crash.
    if (!pieces)
        return {"<no array>"};
    for (CFIndex i = 0; i < CFArrayGetCount(pieces.get()); ++i)
    {
        auto piece = static_cast<CFStringRef>(CFArrayGetValueAtIndex(pieces.get(), i));
        // Every piece must itself be a CFString.
        EXPECT_EQ(CFGetTypeID(piece), CFStringGetTypeID());
        out.push_back(toStdString(piece));
    }
    return out;
}
} // namespace

TEST(CFString, FormatSubstitutesStringsAndPrintfConversions)
{
    auto name = makeString("Vantrel Send (Drums – Bus)");
    // %@ takes a CF object and inserts its text.
    CFHolder<CFStringRef> input(CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%@ Input"), name.get()));
    EXPECT_EQ(toStdString(input.get()), "Vantrel Send (Drums – Bus) Input");

    CFHolder<CFStringRef> mixed(CFStringCreateWithFormat(kCFAllocatorDefault, nullptr,
                                                         CFSTR("%@|%d|%5.2f|%s|%llu|%x|%%|%*d|%@"), CFSTR("a"), -7,
                                                         3.14159, "c", 1ULL << 40, 255u, 3, 4, nullptr));
    // In order: %5.2f pads 3.14159 to " 3.14", 1ULL << 40 prints as 1099511627776, 255 under %x
    // gives "ff", %*d takes the width 3 and then the value 4 to give "  4", and a null %@ prints
    // "(null)".
    EXPECT_EQ(toStdString(mixed.get()), "a|-7| 3.14|c|1099511627776|ff|%|  4|(null)");
}

TEST(CFString, SeparatingKeepsEmptyAndTrailingFields)
{
    const CFStringRef tab = CFSTR("\t");
    using Fields = std::vector<std::string>;
    EXPECT_EQ(split("uid\tname\t2", tab), (Fields{"uid", "name", "2"}));
    // A trailing separator adds an empty last field.
    EXPECT_EQ(split("uid\tname\t2\t", tab), (Fields{"uid", "name", "2", ""}));
    EXPECT_EQ(split("\t\t", tab), (Fields{"", "", ""}));
    EXPECT_EQ(split("no tabs", tab), (Fields{"no tabs"}));
    // Even an empty string yields one empty field.
    EXPECT_EQ(split("", tab), (Fields{""}));
    // Matches are taken left to right without overlap: "a--b---c" splits after a and after b, and
    // the leftover "-c" keeps its lone dash.
    EXPECT_EQ(split("a--b---c", CFSTR("--")), (Fields{"a", "b", "-c"}));
    // Separators and fields that take several bytes in UTF-8 split the same way.
    EXPECT_EQ(split("é→ü→", CFSTR("→")), (Fields{"é", "ü", ""}));
}

TEST(CFString, IntValueReadsLeadingInteger)
{
    // Leading whitespace is skipped. A sign counts only directly before the digits, so "- 4" gives
    // 0. Reading stops at the first non-digit, so "64x" gives 64 and "1.9" gives 1. No digits give
    // 0, and values beyond the SInt32 range clamp to INT_MAX or INT_MIN.
    const struct
    {
        const char* text;
        SInt32 expected;
    } cases[] = {{"2", 2},           {" 12", 12},         {"-3", -3},           {"abc", 0},   {"64x", 64},
                 {"", 0},            {"+5", 5},           {"\t\n 7", 7},        {"- 4", 0},   {"1.9", 1},
                 {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"-2147483648", INT_MIN},
                 {"-99999999999999999999", INT_MIN}, {"x12", 0}};
    for (const auto& c : cases)
    {
        auto string = makeString(c.text);
        EXPECT_EQ(CFStringGetIntValue(string.get()), c.expected) << '"' << c.text << '"';
    }
}

TEST(CFString, CompareIsExactAndOrdersByUTF16Units)
{
    EXPECT_EQ(CFStringCompare(CFSTR("Vantrel_Send_UID"), makeString("Vantrel_Send_UID").get(), 0), kCFCompareEqualTo);
    // Exact comparison is case-sensitive, and 'V' (0x56) sorts before 'v' (0x76).
    EXPECT_EQ(CFStringCompare(CFSTR("Vantrel_Send_UID"), CFSTR("vantrel_send_uid"), 0), kCFCompareLessThan);
    // A proper prefix sorts before the longer string.
    EXPECT_EQ(CFStringCompare(CFSTR("abc"), CFSTR("ab"), 0), kCFCompareGreaterThan);
    EXPECT_EQ(CFStringCompare(CFSTR(""), CFSTR("a"), 0), kCFCompareLessThan);
    // U+FFFD sorts after U+1F600 in UTF-16 (whose first unit is a surrogate), before it in UTF-8.
    EXPECT_EQ(CFStringCompare(CFSTR("\uFFFD"), CFSTR("\U0001F600"), 0), kCFCompareGreaterThan);
}

TEST(CFString, CreationChecksEncodingAndCountsUTF16Units)
{
    // Each of these three byte sequences must be refused as UTF-8, giving null instead of a
    // string.
    EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, "\xC3\x28", kCFStringEncodingUTF8), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, "\xED\xA0\x80", kCFStringEncodingUTF8), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, "\xC0\xAF", kCFStringEncodingUTF8), nullptr);
    // é is not ASCII, so creation fails.
    EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, "é", kCFStringEncodingASCII), nullptr);

    const UInt8 bytes[] = {'a', 0, 'b'};
    CFHolder<CFStringRef> withNul(CFStringCreateWithBytes(kCFAllocatorDefault, bytes, 3, kCFStringEncodingUTF8, false));
    ASSERT_TRUE(withNul);
    // The length comes from the byte count passed in, so the embedded NUL is counted and the
    // length is 3.
    EXPECT_EQ(CFStringGetLength(withNul.get()), 3);

    auto mixed = makeString("a…😀");
    EXPECT_EQ(CFStringGetLength(mixed.get()), 4); // a, ellipsis, and a surrogate pair
    // The bound allows 3 UTF-8 bytes per UTF-16 unit: 4 × 3 = 12.
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(4, kCFStringEncodingUTF8), 12);
}

TEST(CFString, GetCStringNeedsRoomForTheTerminator)
{
    auto text = makeString("naïve"); // 6 bytes in UTF-8
    char buffer[7];
    // The 6 bytes of text plus the terminator need 7, so a 6-byte buffer fails.
    EXPECT_FALSE(CFStringGetCString(text.get(), buffer, 6, kCFStringEncodingUTF8));
    ASSERT_TRUE(CFStringGetCString(text.get(), buffer, 7, kCFStringEncodingUTF8));
    EXPECT_STREQ(buffer, "naïve");
    // ï has no ASCII form, so this fails even though there is room.
    EXPECT_FALSE(CFStringGetCString(text.get(), buffer, 7, kCFStringEncodingASCII));
}

TEST(CFString, ConstantsAreUniqueAndImmortal)
{
    // The same literal always gives the same object, and different literals give different ones.
    EXPECT_EQ(kStaticConstant, CFSTR("Vantrel Send"));
    EXPECT_NE(CFSTR("Vantrel Send"), CFSTR("Vantrel Return"));
    for (int i = 0; i < 3; ++i)
        CFRelease(kStaticConstant); // would free a counted object; constants ignore it
    CFRetain(kStaticConstant);
    EXPECT_EQ(toStdString(kStaticConstant), "Vantrel Send");

    // A copy of an immutable string is the string itself, retained.
    auto original = makeString("x");
    CFHolder<CFStringRef> copy(CFStringCreateCopy(kCFAllocatorDefault, original.get()));
    EXPECT_EQ(copy.get(), original.get());
    // The count is 2: makeString's reference plus the one added for the copy.
    EXPECT_EQ(CFGetRetainCount(original.get()), 2);
}

TEST(CFString, SingleByteEncodingsRoundTripTheCharactersTheyHold)
{
    // The round trips below assume UTF-8 as the system encoding.
    EXPECT_EQ(CFStringGetSystemEncoding(), kCFStringEncodingUTF8);
    struct Case
    {
        CFStringEncoding encoding;
        const char* bytes; // in the encoding
        const char* utf8;
    };
    // Each case gives text in a single-byte encoding and its UTF-8 spelling, and both must convert
    // back to exactly the same bytes.
    const Case cases[] = {
        {kCFStringEncodingASCII, "plain text", "plain text"},
        {kCFStringEncodingISOLatin1, "caf\xE9 \xA9 \xFF", "café © ÿ"},
        {kCFStringEncodingMacRoman, "caf\x8E \xA9 \xD8", "café © ÿ"},
        {kCFStringEncodingMacRoman, "\xDB \xC9 \xD0 \xF0 \xA5", "€ … – \xEF\xA3\xBF •"},
        {kCFStringEncodingMacRoman, "\x80\xFF", "Äˇ"},
    };
    for (const Case& c : cases)
    {
        CFHolder<CFStringRef> string(CFStringCreateWithCString(kCFAllocatorDefault, c.bytes, c.encoding));
        ASSERT_TRUE(string) << c.utf8;
        EXPECT_EQ(toStdString(string.get()), c.utf8);
        char back[64] = {};
        ASSERT_TRUE(CFStringGetCString(string.get(), back, sizeof back, c.encoding)) << c.utf8;
        EXPECT_STREQ(back, c.bytes);
        // From UTF-8 as well, and only as long as the terminator fits.
        auto fromUTF8 = makeString(c.utf8);
        ASSERT_TRUE(CFStringGetCString(fromUTF8.get(), back, sizeof back, c.encoding));
        EXPECT_STREQ(back, c.bytes);
        EXPECT_FALSE(CFStringGetCString(fromUTF8.get(), back, CFIndex(std::strlen(c.bytes)), c.encoding));
    }
}

TEST(CFString, ACharacterTheEncodingCannotHoldFailsTheCall)
{
    struct Case
    {
        const char* utf8;
        CFStringEncoding encoding;
    };
    const Case cases[] = {
        {"é", kCFStringEncodingASCII},     {"€", kCFStringEncodingISOLatin1},  {"→", kCFStringEncodingMacRoman},
        {"¤", kCFStringEncodingMacRoman}, {"😀", kCFStringEncodingISOLatin1}, {"a", 0x0100 /* UTF-16 */},
    };
    // For each text the encoding cannot hold, both the copying call and the direct pointer must
    // fail.
    for (const Case& c : cases)
    {
        auto string = makeString(c.utf8);
        char buffer[16] = {'x', 0};
        EXPECT_FALSE(CFStringGetCString(string.get(), buffer, sizeof buffer, c.encoding)) << c.utf8;
        EXPECT_EQ(CFStringGetCStringPtr(string.get(), c.encoding), nullptr) << c.utf8;
    }
    // Bytes that are no character there, and encodings the subset does not know.
    EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, "\x80", kCFStringEncodingASCII), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, "a", 0x0100), nullptr);
    // Text that every encoding spells alike is handed out directly.
    auto ascii = makeString("Vantrel");
    EXPECT_STREQ(CFStringGetCStringPtr(ascii.get(), kCFStringEncodingMacRoman), "Vantrel");
}
