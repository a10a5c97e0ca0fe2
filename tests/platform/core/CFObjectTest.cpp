/*
 * Checks the core object layer the audio code depends on: type IDs that tell objects apart, value
 * equality across number types and arrays, number conversion that reports loss, retain behaviour
 * of array callbacks, retain counts under concurrent use, and fatal errors on misuse. Objects are
 * held in CFHolder, and the retain-count checks expect it to release its reference when it leaves
 * scope, so its reference is the one left at the end.
 */
#include "CFTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{
// Each helper wraps the single reference that CFNumberCreate returns.
CFHolder<CFNumberRef> makeFloat64(double value)
{
    return CFHolder<CFNumberRef>(CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &value));
}

CFHolder<CFNumberRef> makeSInt32(SInt32 value)
{
    return CFHolder<CFNumberRef>(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value));
}
} // namespace

TEST(CFObject, TypeIDsTellObjectsApart)
{
    auto number = makeFloat64(48000.0);
    CFHolder<CFUUIDRef> uuid(CFUUIDCreateFromUUIDBytes(kCFAllocatorDefault, CFUUIDBytes{}));
    CFHolder<CFArrayRef> array(CFArrayCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeArrayCallBacks));

    const CFTypeID ids[] = {CFStringGetTypeID(), CFNumberGetTypeID(), CFUUIDGetTypeID(), CFArrayGetTypeID()};
    const CFTypeRef objects[] = {CFSTR("SampleRate"), number.get(), uuid.get(), array.get()};
    // In this 4 × 4 grid, each object's type ID must match its own type and none of the other
    // three.
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j)
            EXPECT_EQ(CFGetTypeID(objects[i]) == ids[j], i == j) << i << ", " << j;
}

TEST(CFObject, EqualComparesValuesOfTheSameType)
{
    auto a = makeString("Vantrel_Send_UID");
    EXPECT_TRUE(CFEqual(a.get(), CFSTR("Vantrel_Send_UID")));
    EXPECT_FALSE(CFEqual(a.get(), CFSTR("Vantrel_Send_UID ")));

    auto rate = makeFloat64(48000.0);
    EXPECT_TRUE(CFEqual(rate.get(), makeFloat64(48000.0).get()));
    // Numbers compare by value across types, so Float64 48000 equals SInt32 48000.
    EXPECT_TRUE(CFEqual(rate.get(), makeSInt32(48000).get()));
    EXPECT_FALSE(CFEqual(rate.get(), makeFloat64(48000.5).get()));
    EXPECT_FALSE(CFEqual(rate.get(), CFSTR("48000")));

    const void* values[] = {CFSTR("a"), rate.get()};
    CFHolder<CFArrayRef> first(CFArrayCreate(kCFAllocatorDefault, values, 2, &kCFTypeArrayCallBacks));
    auto sameText = makeString("a");
    auto sameRate = makeFloat64(48000.0);
    const void* sameValues[] = {sameText.get(), sameRate.get()};
    CFHolder<CFArrayRef> second(CFArrayCreate(kCFAllocatorDefault, sameValues, 2, &kCFTypeArrayCallBacks));
    CFHolder<CFArrayRef> shorter(CFArrayCreate(kCFAllocatorDefault, values, 1, &kCFTypeArrayCallBacks));
    // Arrays compare element by element: distinct but equal elements make them equal, and a
    // different count makes them unequal.
    EXPECT_TRUE(CFEqual(first.get(), second.get()));
    EXPECT_FALSE(CFEqual(first.get(), shorter.get()));
}

TEST(CFNumber, ConvertsAndReportsLoss)
{
    auto rate = makeFloat64(44100.0);
    double asDouble = 0;
    SInt32 asInt = 0;
    ASSERT_TRUE(CFNumberGetValue(rate.get(), kCFNumberFloat64Type, &asDouble));
    EXPECT_EQ(asDouble, 44100.0);
    // 44100 fits SInt32 exactly, so the conversion reports success.
    EXPECT_TRUE(CFNumberGetValue(rate.get(), kCFNumberSInt32Type, &asInt));
    EXPECT_EQ(asInt, 44100);

    auto fraction = makeFloat64(2.75);
    // 2.75 is not exact in SInt32, so the call reports false, yet it still writes the truncated 2.
    EXPECT_FALSE(CFNumberGetValue(fraction.get(), kCFNumberSInt32Type, &asInt));
    EXPECT_EQ(asInt, 2);

    auto huge = makeFloat64(1e300);
    float asFloat = 0;
    // 1e300 is out of float range, so the call reports false and stores infinity.
    EXPECT_FALSE(CFNumberGetValue(huge.get(), kCFNumberFloat32Type, &asFloat));
    EXPECT_TRUE(std::isinf(asFloat));

    auto count = makeSInt32(-24);
    SInt64 wide = 0;
    ASSERT_TRUE(CFNumberGetValue(count.get(), kCFNumberSInt64Type, &wide));
    EXPECT_EQ(wide, -24);
    EXPECT_FALSE(CFNumberIsFloatType(count.get()));
    // A null value pointer gives no number at all.
    EXPECT_EQ(CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, nullptr), nullptr);
}

TEST(CFArray, TypeCallbacksRetainWhatTheArrayHolds)
{
    auto piece = makeString("held");
    const void* values[] = {piece.get()};
    {
        CFHolder<CFArrayRef> owning(CFArrayCreate(kCFAllocatorDefault, values, 1, &kCFTypeArrayCallBacks));
        // The type callbacks retain, so the count is 2: one from the holder and one from the
        // array.
        EXPECT_EQ(CFGetRetainCount(piece.get()), 2);
        // With null callbacks the array stores the pointer without retaining it, so the count
        // stays 2.
        CFHolder<CFArrayRef> plain(CFArrayCreate(kCFAllocatorDefault, values, 1, nullptr));
        EXPECT_EQ(CFGetRetainCount(piece.get()), 2);
        EXPECT_EQ(CFArrayGetValueAtIndex(plain.get(), 0), piece.get());
    }
    // Both arrays are gone at the end of the scope, leaving only the holder's reference.
    EXPECT_EQ(CFGetRetainCount(piece.get()), 1);
}

TEST(CFObject, RetainReleaseFromManyThreadsKeepsTheCount)
{
    auto shared = makeString("shared between threads");
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&shared] {
            // Each thread retains twice before it releases twice, so the count never drops below 1
            // and the string stays alive; after 4 × 20000 rounds it must be exactly 1 again.
            for (int i = 0; i < kRounds; ++i)
            {
                CFRetain(shared.get());
                CFRetain(shared.get());
                CFRelease(shared.get());
                CFRelease(shared.get());
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(CFGetRetainCount(shared.get()), 1);
}

TEST(CFObjectDeathTest, MisuseIsFatalAsOnMacOS)
{
    // The threadsafe style runs each death statement in a freshly started copy of the test binary,
    // so threads left over from other tests do not affect it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each misuse must abort with a message that matches the given text.
    EXPECT_DEATH(CFRelease(nullptr), "CFRelease");
    CFHolder<CFArrayRef> empty(CFArrayCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeArrayCallBacks));
    EXPECT_DEATH(CFArrayGetValueAtIndex(empty.get(), 0), "index out of range");
    // An array passed where a string is expected must be caught as the wrong type.
    EXPECT_DEATH(CFStringGetLength(reinterpret_cast<CFStringRef>(empty.get())), "wrong type");
}
