// A named device whose strings cannot be made is never published. The failure is
// injected by interposing CFStringCreateCopy for the loaded driver (this executable
// exports its own definition, which the driver binds to ahead of the platform's).

#include "DriverClient.h"

#include <platform/VirtualClock.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>

namespace
{
std::atomic<bool> failCopies { false };
constexpr const char* kUnmakeable = "Unmakeable";
} // namespace

extern "C" CFStringRef CFStringCreateCopy (CFAllocatorRef allocator, CFStringRef string)
{
    using Copy = CFStringRef (*) (CFAllocatorRef, CFStringRef);
    static const Copy real = reinterpret_cast<Copy> (dlsym (RTLD_NEXT, "CFStringCreateCopy"));
    if (failCopies.load() && string != nullptr && ToStdString (string) == kUnmakeable)
        return nullptr;
    return real (allocator, string);
}

namespace
{
class StringFailure : public ::testing::Test
{
protected:
    DriverUnderTest t = StartDriver();
    const DriverClient& d = t.driver;

    void SetUp() override
    {
        ASSERT_EQ (t.initStatus, 0);
        failCopies = true;
    }
    void TearDown() override { failCopies = false; }

    int notifications()
    {
        Dispatch_WaitIdle();
        return t.host.deviceListChanges();
    }
};
} // namespace

TEST_F (StringFailure, DeviceWithoutItsStringsIsNotCreated)
{
    // More failures than there are slots: none of them may take one, or an ID.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ (d.addDevice ("u\tUnmakeable\t2"), kAudioHardwareIllegalOperationError) << i;
    EXPECT_EQ (d.devices(), (std::vector<AudioObjectID> { 2 }));
    EXPECT_EQ (d.deviceForUID ("u"), 0u);
    EXPECT_EQ (notifications(), 0);

    EXPECT_EQ (d.addDevice ("u\tFine\t2"), 0);
    EXPECT_EQ (d.deviceForUID ("u"), 100u);
    EXPECT_EQ (d.string (100, kAudioObjectPropertyName), "Fine");
}

TEST_F (StringFailure, FailedReplacementRetiresTheOldDevice)
{
    ASSERT_EQ (d.addDevice ("r\tFine\t2"), 0);
    ASSERT_EQ (notifications(), 1);

    EXPECT_EQ (d.addDevice ("r\tUnmakeable\t2"), kAudioHardwareIllegalOperationError);
    EXPECT_EQ (d.devices(), (std::vector<AudioObjectID> { 2 }));
    EXPECT_EQ (d.deviceForUID ("r"), 0u);
    EXPECT_EQ (notifications(), 2);

    EXPECT_EQ (d.addDevice ("r\tFine\t2"), 0);
    EXPECT_EQ (d.deviceForUID ("r"), 103u);
}
