/*
 * Checks that mach ticks are nanoseconds and that the virtual clock stands still except when
 * advanced. It also checks that dispatch_time adds offsets with saturation at both ends.
 */
#include <dispatch/dispatch.h>
#include <mach/mach_time.h>
#include <platform/VirtualClock.h>

#include <gtest/gtest.h>

TEST(MachTime, TimebaseIsNanoseconds)
{
    mach_timebase_info_data_t info{0, 0};
    ASSERT_EQ(mach_timebase_info(&info), KERN_SUCCESS);
    EXPECT_EQ(info.numer, 1u);
    EXPECT_EQ(info.denom, 1u);
}

TEST(MachTime, VirtualClockMovesOnlyWhenAdvanced)
{
    const uint64_t realBefore = mach_absolute_time();
    VirtualClock_Enable(5 * NSEC_PER_SEC);
    EXPECT_TRUE(VirtualClock_IsEnabled());
    EXPECT_EQ(mach_absolute_time(), 5 * NSEC_PER_SEC);
    EXPECT_EQ(mach_absolute_time(), 5 * NSEC_PER_SEC);

    VirtualClock_Advance(1500 * NSEC_PER_MSEC);
    EXPECT_EQ(mach_absolute_time(), 6500 * NSEC_PER_MSEC);
    VirtualClock_AdvanceTo(6 * NSEC_PER_SEC); // the past: time never runs backwards
    EXPECT_EQ(mach_absolute_time(), 6500 * NSEC_PER_MSEC);
    // Now is 6.5 s, so two seconds later is 8.5 s, in nanoseconds as the timebase test shows.
    EXPECT_EQ(dispatch_time(DISPATCH_TIME_NOW, 2 * NSEC_PER_SEC), 8500 * NSEC_PER_MSEC);

    VirtualClock_Disable();
    EXPECT_FALSE(VirtualClock_IsEnabled());
    // Once disabled, the clock reads real time again, at least the value read before enabling.
    EXPECT_GE(mach_absolute_time(), realBefore);
}

TEST(DispatchTime, SaturatesAtBothEnds)
{
    EXPECT_EQ(dispatch_time(DISPATCH_TIME_FOREVER, -5), DISPATCH_TIME_FOREVER);
    EXPECT_EQ(dispatch_time(100, 20), 120u);
    EXPECT_EQ(dispatch_time(100, -20), 80u);
    EXPECT_EQ(dispatch_time(100, -100), 1u); // never NOW, which would mean "read the clock"
    // The most negative offset clamps to 1 rather than wrapping around.
    EXPECT_EQ(dispatch_time(100, INT64_MIN), 1u);
    // Ten below FOREVER plus twenty would pass it, so the sum clamps to FOREVER.
    EXPECT_EQ(dispatch_time(DISPATCH_TIME_FOREVER - 10, 20), DISPATCH_TIME_FOREVER);
}
