// Named devices: create, renew, replace and remove through 'vtAd' and 'vtRm', and the
// leases and slot reuse that the sweep drives on the virtual clock.

#include "DriverClient.h"

#include <platform/VirtualClock.h>

#include <mach/mach_time.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
class NamedDevices : public ::testing::Test
{
protected:
    // t must come before d, for the same reason as in the other fixtures: members are initialised
    // in declaration order and d binds to t.driver.
    DriverUnderTest t = StartDriver();
    const DriverClient& d = t.driver;
    const UInt64 start = mach_absolute_time(); // the sweep fires at start + 2 s, + 4 s, ...

    void SetUp() override { ASSERT_EQ (t.initStatus, 0); }

    // Waits until dispatched work has run, so the count includes every device-list change the
    // driver has posted so far.
    int notifications()
    {
        Dispatch_WaitIdle();
        return t.host.deviceListChanges();
    }

    void advanceTo (double secondsAfterStart)
    {
        // Converts seconds after the fixture's start into virtual ticks, so the sweep times in the
        // tests line up with the start + 2 s, + 4 s schedule.
        VirtualClock_AdvanceTo (start + static_cast<UInt64> (secondsAfterStart * kTicksPerSecond));
    }

    UInt32 channelsOf (AudioObjectID device)
    {
        AudioStreamBasicDescription format {};
        UInt32 size = 0;
        // The channel count is read from the input stream, device + 1.
        EXPECT_EQ (d.get (device + 1, kAudioStreamPropertyVirtualFormat, kAudioObjectPropertyScopeGlobal, &format,
                          sizeof (format), &size),
                   0);
        return format.mChannelsPerFrame;
    }
};
} // namespace

TEST_F (NamedDevices, CreateThenRenewKeepsTheDevice)
{
    ASSERT_EQ (d.addDevice ("uid-a\tAlpha\t2"), 0);
    // The first named device gets ID 100 and follows the built-in device 2 in the list; its
    // streams take the next two IDs.
    EXPECT_EQ (d.devices(), (std::vector<AudioObjectID> { 2, 100 }));
    EXPECT_EQ (d.deviceForUID ("uid-a"), 100u);
    EXPECT_EQ (d.list (100, kAudioDevicePropertyStreams), (std::vector<UInt32> { 101, 102 }));
    EXPECT_EQ (d.string (100, kAudioObjectPropertyName), "Alpha");
    EXPECT_EQ (d.string (100, kAudioDevicePropertyDeviceUID), "uid-a");
    // Stream names are the device name with " Input" or " Output" appended.
    EXPECT_EQ (d.string (101, kAudioObjectPropertyName), "Alpha Input");
    EXPECT_EQ (d.string (102, kAudioObjectPropertyName), "Alpha Output");
    EXPECT_EQ (d.string (100, kAudioDevicePropertyModelUID), "Vantrel_Send_Model_UID");
    EXPECT_EQ (d.f64 (100, kAudioDevicePropertyNominalSampleRate), 48000.0);
    EXPECT_EQ (channelsOf (100), 2u);
    EXPECT_EQ (notifications(), 1);

    // The same UID, name and channel count only renews the lease: the ID stays the same and no
    // notification is posted.
    EXPECT_EQ (d.addDevice ("uid-a\tAlpha\t2"), 0);
    EXPECT_EQ (d.devices(), (std::vector<AudioObjectID> { 2, 100 }));
    EXPECT_EQ (notifications(), 1);

    // Only the first add posted a change, on the plug-in object, covering the device list and the
    // owned objects in the global scope.
    const auto changes = t.host.changes();
    ASSERT_EQ (changes.size(), 1u);
    EXPECT_EQ (changes[0].object, kAudioObjectPlugInObject);
    ASSERT_EQ (changes[0].addresses.size(), 2u);
    EXPECT_EQ (changes[0].addresses[0].mSelector, kAudioPlugInPropertyDeviceList);
    EXPECT_EQ (changes[0].addresses[1].mSelector, kAudioObjectPropertyOwnedObjects);
    EXPECT_EQ (changes[0].addresses[1].mScope, kAudioObjectPropertyScopeGlobal);
}

TEST_F (NamedDevices, NamesAreKeptAsWrittenInUTF8)
{
    // The multibyte characters in the name must come back byte for byte in the device name and in
    // the appended stream name.
    ASSERT_EQ (d.addDevice ("Vantrel_Send_N_6361666520e28692\tVantrel Send (Café → 2)\t4"), 0);
    const AudioObjectID device = d.deviceForUID ("Vantrel_Send_N_6361666520e28692");
    EXPECT_EQ (d.string (device, kAudioObjectPropertyName), "Vantrel Send (Café → 2)");
    EXPECT_EQ (d.string (device + 2, kAudioObjectPropertyName), "Vantrel Send (Café → 2) Output");
}

// Another channel count or name replaces the device: new IDs, the old device's rate.
TEST_F (NamedDevices, ChangedNameOrChannelsReplacesTheDevice)
{
    ASSERT_EQ (d.addDevice ("uid-a\tAlpha\t2"), 0);
    // Action 3 moves the device to 96000, so the replacement can be seen to carry the old rate
    // forward.
    ASSERT_EQ (d.api().PerformDeviceConfigurationChange (d.ref, 100, 3, nullptr), 0);

    ASSERT_EQ (d.addDevice ("uid-a\tAlpha\t3"), 0);
    // The replacement takes the next three IDs, 103 to 105, and the old IDs 100 to 102 stop
    // answering.
    EXPECT_EQ (d.deviceForUID ("uid-a"), 103u);
    EXPECT_FALSE (d.has (100, kAudioObjectPropertyClass));
    EXPECT_FALSE (d.has (102, kAudioObjectPropertyClass));
    EXPECT_EQ (channelsOf (103), 3u);
    EXPECT_EQ (d.f64 (103, kAudioDevicePropertyNominalSampleRate), 96000.0);
    // Each replacement posts one notification: 1 for the first add, then 2 and 3.
    EXPECT_EQ (notifications(), 2);

    ASSERT_EQ (d.addDevice ("uid-a\tAlpha Two\t3"), 0);
    EXPECT_EQ (d.deviceForUID ("uid-a"), 106u);
    EXPECT_EQ (d.string (106, kAudioObjectPropertyName), "Alpha Two");
    EXPECT_EQ (d.f64 (106, kAudioDevicePropertyNominalSampleRate), 96000.0);
    EXPECT_EQ (d.devices(), (std::vector<AudioObjectID> { 2, 106 }));
    EXPECT_EQ (notifications(), 3);
}

TEST_F (NamedDevices, MalformedRequestsAreRefusedAndChangeNothing)
{
    struct Case
    {
        const char* value;
        OSStatus expected;
    };
    // An add must have exactly three fields, a non-empty UID and name, and a whole number of
    // channels from 1 to 64. The built-in device's UID cannot be reused, and an empty request is
    // refused.
    const Case cases[] = {
        { "uid\tName", kAudioHardwareIllegalOperationError },
        { "uid\tName\t2\t", kAudioHardwareIllegalOperationError },
        { "uid\tName\t2\textra", kAudioHardwareIllegalOperationError },
        { "\tName\t2", kAudioHardwareIllegalOperationError },
        { "uid\t\t2", kAudioHardwareIllegalOperationError },
        { "uid\tName\t0", kAudioHardwareIllegalOperationError },
        { "uid\tName\t65", kAudioHardwareIllegalOperationError },
        { "uid\tName\t-2", kAudioHardwareIllegalOperationError },
        { "uid\tName\ttwo", kAudioHardwareIllegalOperationError },
        { "Vantrel_Send_UID\tName\t2", kAudioHardwareIllegalOperationError },
        { "", kAudioHardwareIllegalOperationError },
    };
    for (const auto& c : cases)
        EXPECT_EQ (d.addDevice (c.value), c.expected) << c.value;
    // None of the refused requests added a device or posted a change, and the built-in device
    // keeps its name.
    EXPECT_EQ (d.devices(), (std::vector<AudioObjectID> { 2 }));
    EXPECT_EQ (d.string (2, kAudioObjectPropertyName), "Vantrel Send");
    EXPECT_EQ (notifications(), 0);

    // The channel field is read as an integer from its start, with 1 and 64 the limits.
    const Case accepted[] = { { "one\tOne\t1", 0 }, { "max\tMax\t64", 0 }, { "pad\tPad\t 12", 0 } };
    for (const auto& c : accepted)
        EXPECT_EQ (d.addDevice (c.value), c.expected) << c.value;
    EXPECT_EQ (channelsOf (d.deviceForUID ("one")), 1u);
    EXPECT_EQ (channelsOf (d.deviceForUID ("max")), 64u);
    EXPECT_EQ (channelsOf (d.deviceForUID ("pad")), 12u);
}

TEST_F (NamedDevices, RemoveRetiresOnlyNamedDevices)
{
    ASSERT_EQ (d.addDevice ("uid-a\tAlpha\t2"), 0);
    ASSERT_EQ (notifications(), 1);

    // The built-in UID, an unknown UID and a UID that differs only in case are all accepted with
    // status 0 but remove nothing, so matching is case-sensitive.
    EXPECT_EQ (d.removeDevice ("Vantrel_Send_UID"), 0);
    EXPECT_EQ (d.removeDevice ("nobody"), 0);
    EXPECT_EQ (d.removeDevice ("UID-A"), 0);
    EXPECT_EQ (d.devices(), (std::vector<AudioObjectID> { 2, 100 }));
    EXPECT_EQ (notifications(), 1);

    // A removal posts one notification of its own.
    EXPECT_EQ (d.removeDevice ("uid-a"), 0);
    EXPECT_EQ (d.devices(), (std::vector<AudioObjectID> { 2 }));
    EXPECT_EQ (d.deviceForUID ("uid-a"), 0u);
    EXPECT_EQ (notifications(), 2);

    // Asked for again within the free delay: new IDs in another slot.
    ASSERT_EQ (d.addDevice ("uid-a\tAlpha\t2"), 0);
    // The retired device still holds slot 1, so the new device goes to another slot and takes IDs
    // 103 onward.
    EXPECT_EQ (d.deviceForUID ("uid-a"), 103u);
    EXPECT_EQ (notifications(), 3);
}

// A removed device's slot is reused only after the sweep frees it, 10 to 12.5 s later;
// the device list follows slot order, so a device in a reused low slot comes first.
TEST_F (NamedDevices, FreedSlotIsReusedInSlotOrder)
{
    ASSERT_EQ (d.addDevice ("a\tA\t1"), 0); // slot 1, 100
    ASSERT_EQ (d.addDevice ("b\tB\t1"), 0); // slot 2, 103
    ASSERT_EQ (d.removeDevice ("a"), 0);
    ASSERT_EQ (d.addDevice ("c\tC\t1"), 0); // slot 3: slot 1 still holds the retired device
    // The list follows slot order: slot 1 is held by the retired device, which is not listed, so b
    // (103) and c (106) follow the built-in device.
    EXPECT_EQ (d.devices(), (std::vector<AudioObjectID> { 2, 103, 106 }));

    // Twelve seconds after the removal at time 0, the sweep has freed slot 1.
    advanceTo (12.0);
    ASSERT_EQ (d.addDevice ("d\tD\t1"), 0);
    // d takes the freed slot 1 with new IDs 109, so it is listed before b and c.
    EXPECT_EQ (d.devices(), (std::vector<AudioObjectID> { 2, 109, 103, 106 }));
}

TEST_F (NamedDevices, ThirtyThirdDeviceWaitsForAFreedSlot)
{
    // 32 named devices fill every slot.
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ (d.addDevice (("n" + std::to_string (i) + "\tN\t1").c_str()), 0) << i;
    ASSERT_EQ (notifications(), 32);
    // A 33rd device is refused and posts nothing.
    EXPECT_EQ (d.addDevice ("extra\tExtra\t1"), kAudioHardwareIllegalOperationError);
    EXPECT_EQ (notifications(), 32);

    // n7 sits at list index 8: index 0 is the built-in device and n0 to n31 fill indexes 1 to 32.
    ASSERT_EQ (d.removeDevice ("n7"), 0);
    EXPECT_EQ (d.addDevice ("extra\tExtra\t1"), kAudioHardwareIllegalOperationError);
    advanceTo (10.0);
    // At 10 s the slot is still held; by 12.5 s a sweep has freed it.
    EXPECT_EQ (d.addDevice ("extra\tExtra\t1"), kAudioHardwareIllegalOperationError);
    advanceTo (12.5);
    EXPECT_EQ (d.addDevice ("extra\tExtra\t1"), 0);
    EXPECT_EQ (d.devices().size(), 33u);
    // The new device takes n7's old slot, so it appears at n7's old place in the list.
    EXPECT_EQ (d.devices()[8], d.deviceForUID ("extra"));
    // 32 adds, one removal and one add make 34 notifications.
    EXPECT_EQ (notifications(), 34);
}

// A replacement that finds no free slot still retires the device it replaces.
TEST_F (NamedDevices, FailedReplacementStillRetiresTheOldDevice)
{
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ (d.addDevice (("n" + std::to_string (i) + "\tN\t1").c_str()), 0) << i;
    ASSERT_EQ (notifications(), 32);

    // A new channel count forces a replacement. The old n3 is retired first, then no slot is free,
    // so the add fails and n3 is gone; the retirement alone accounts for notification 33.
    EXPECT_EQ (d.addDevice ("n3\tN\t2"), kAudioHardwareIllegalOperationError);
    EXPECT_EQ (d.deviceForUID ("n3"), 0u);
    EXPECT_EQ (d.devices().size(), 32u);
    EXPECT_EQ (notifications(), 33);
}

TEST_F (NamedDevices, UnrenewedDeviceIsRetiredByTheFirstSweepAfterItsLease)
{
    // A lease runs 60 s from the add or renewal.
    ASSERT_EQ (d.addDevice ("edge\tEdge\t2"), 0); // lease ends exactly at the 60 s sweep
    advanceTo (1.0);
    ASSERT_EQ (d.addDevice ("lease\tLease\t2"), 0);
    ASSERT_EQ (d.addDevice ("kept\tKept\t2"), 0);
    const AudioObjectID device = d.deviceForUID ("lease");
    const AudioObjectID edge = d.deviceForUID ("edge");
    ASSERT_EQ (notifications(), 3);

    advanceTo (50.0);
    ASSERT_EQ (d.addDevice ("kept\tKept\t2"), 0); // renewed until 110 s
    // No sweep has run between 60 s and 61 s, so the device whose lease ends at 61 s is still
    // alive.
    advanceTo (61.0);                               // sweep at 60 s: lease ends at 61 s
    EXPECT_EQ (d.u32 (device, kAudioDevicePropertyDeviceIsAlive), 1u);
    // The 60 s sweep kept this device because its lease ends at exactly 60 s, and a device is
    // retired only when the sweep time is strictly later than the lease end.
    EXPECT_EQ (d.u32 (edge, kAudioDevicePropertyDeviceIsAlive), 1u); // not strictly later yet
    EXPECT_EQ (notifications(), 3);

    // The 62 s sweep retires both expired devices, and the two retirements share one notification.
    advanceTo (62.5); // sweep at 62 s retires both, with one notification
    EXPECT_FALSE (d.has (device, kAudioDevicePropertyDeviceIsAlive));
    EXPECT_FALSE (d.has (edge, kAudioDevicePropertyDeviceIsAlive));
    EXPECT_EQ (d.deviceForUID ("lease"), 0u);
    EXPECT_EQ (d.devices(), (std::vector<AudioObjectID> { 2, d.deviceForUID ("kept") }));
    EXPECT_EQ (notifications(), 4);

    // The sweeps from 64 s to 100 s retire nothing and post nothing.
    advanceTo (100.0); // sweeps that retire nothing report nothing
    EXPECT_EQ (notifications(), 4);
    EXPECT_NE (d.deviceForUID ("kept"), 0u);
    // kept's lease ends at 110 s. The 110 s sweep spares it because that is not strictly later;
    // the 112 s sweep retires it.
    advanceTo (112.0);
    EXPECT_EQ (d.deviceForUID ("kept"), 0u);
    EXPECT_EQ (notifications(), 5);
}

// Object IDs are never reused, whatever happened to earlier devices.
TEST_F (NamedDevices, ObjectIDsAreNeverReused)
{
    ASSERT_EQ (d.addDevice ("a\tA\t2"), 0);
    EXPECT_EQ (d.deviceForUID ("a"), 100u);
    ASSERT_EQ (d.removeDevice ("a"), 0);
    advanceTo (14.0);
    // Even after its slot is freed and reused, the device gets fresh IDs, 103 onward, instead of
    // reusing 100 to 102.
    ASSERT_EQ (d.addDevice ("a\tA\t2"), 0);
    EXPECT_EQ (d.deviceForUID ("a"), 103u);
    EXPECT_EQ (d.list (103, kAudioDevicePropertyStreams), (std::vector<UInt32> { 104, 105 }));
}
