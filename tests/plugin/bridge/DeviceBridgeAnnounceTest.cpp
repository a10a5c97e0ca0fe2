/*
 * Tests how a named DeviceBridge announces its device to the driver, renews it and removes it, all
 * through the fake HAL's recorded requests. Each tick sends an "vtAd" request once a client has
 * channels: on the first such tick, then every tenth tick, and at once whenever the largest
 * channel count changes. Destroying the bridge sends "vtRm", stops and destroys a running
 * callback, and does so only if channels were ever needed. Each test adds clients before ticking
 * and removes them before the bridge or client goes away.
 */
#include "BridgeTestSupport.h"

#include "bridge/MainDeviceBridge.h"

// A named bridge's side of the driver's lease contract: announce, renew, remove.
class DeviceBridgeAnnounce : public BridgeTest
{
protected:
    void SetUp() override
    {
        BridgeTest::SetUp();
        // The fake HAL creates the requested device when it accepts a request, so the following
        // lookup finds it and the status can reach running; the missing-device test sets this per
        // case.
        hal().addCreatesDevice = true;
    }

    static std::string addRequest (const std::string& uid, const std::string& name, int channels)
    {
        // Builds the expected request: the uid, a tab, the default device name with the bridge
        // name in parentheses, a tab, then the count; for example ("x", "vox", 2) gives "vtAd x\t"
        // + defaultName + " (vox)\t2".
        return "vtAd " + uid + "\t" + Expected::defaultName + " (" + name + ")\t" + std::to_string (channels);
    }
};

TEST_F (DeviceBridgeAnnounce, AnnouncesOnFirstTickWithChannelsThenEveryTenthTick)
{
    auto bridge = DeviceBridge::named ("vox");
    const auto uid = namedUid ("766f78");
    EXPECT_EQ (bridge->status.load(), BridgeStatus::idle);

    tick (*bridge, 5); // no client with channels yet: nothing asked, no lookup
    EXPECT_TRUE (hal().requests.empty());
    EXPECT_EQ (bridge->status.load(), BridgeStatus::idle);

    auto two = makeClient (2);
    bridge->add (two.get());

    std::vector<int> announcedOnTicks;

    // Counting ticks from 1 after the client is added, requests appear on ticks 1, 11 and 21: the
    // first announce, then one every ten ticks.
    for (int t = 1; t <= 25; ++t)
    {
        const auto before = hal().requests.size();
        tick (*bridge);

        if (hal().requests.size() != before)
            announcedOnTicks.push_back (t);
    }

    EXPECT_EQ (announcedOnTicks, (std::vector<int> { 1, 11, 21 }));
    EXPECT_EQ (hal().requests.back(), addRequest (uid, "vox", 2));
    EXPECT_EQ (bridge->status.load(), BridgeStatus::running); // the device it asked for was found

    // A larger client re-announces at once with the new largest count.
    auto six = makeClient (6);
    bridge->add (six.get());
    hal().requests.clear();
    // Adding the six-channel client raises the largest count from 2 to 6, so this tick announces
    // even though it falls between renewals.
    tick (*bridge);
    EXPECT_EQ (hal().requests, (std::vector<std::string> { addRequest (uid, "vox", 6) }));

    // A smaller largest count re-announces at once as well.
    bridge->remove (six.get());
    hal().requests.clear();
    tick (*bridge);
    EXPECT_EQ (hal().requests, (std::vector<std::string> { addRequest (uid, "vox", 2) }));
    bridge->add (six.get());
    tick (*bridge);

    // Released but still held: the device keeps being renewed with the last count.
    bridge->remove (two.get());
    bridge->remove (six.get());
    hal().requests.clear();
    tick (*bridge, 10);
    EXPECT_EQ (hal().requests, (std::vector<std::string> { addRequest (uid, "vox", 6) }));
    EXPECT_EQ (bridge->status.load(), BridgeStatus::idle);
    EXPECT_EQ (bridge->channelsNeeded.load(), 6);

    hal().requests.clear();
    // Destroying the last reference sends the removal request for the same uid that was announced.
    bridge.reset();
    EXPECT_EQ (hal().requests, (std::vector<std::string> { "vtRm " + uid }));
}

TEST_F (DeviceBridgeAnnounce, ControlCharactersInTheNameBecomeSpacesInTheRequestOnly)
{
    auto bridge = DeviceBridge::named ("a\tb\nc\rd");
    auto client = makeClient (2);
    bridge->add (client.get());
    tick (*bridge);

    const auto uid = namedUid ("6109620a630d64"); // the exact name, so no two names collide
    EXPECT_EQ (bridge->uid.toStdString(), uid);
    // The tab, newline and carriage return each become one space in the request's display name,
    // while the uid above keeps the name's exact bytes.
    EXPECT_EQ (hal().requests, (std::vector<std::string> { addRequest (uid, "a b c d", 2) }));
    EXPECT_EQ (bridge->status.load(), BridgeStatus::running);
    bridge->remove (client.get());
}

TEST_F (DeviceBridgeAnnounce, MissingDeviceReadsNeedsNewerDriverOnlyAfterAFailedAnnounce)
{
    struct Case
    {
        const char* what;
        AudioObjectID plugInId;
        bool hasAddProperty;
        OSStatus addStatus;
        bool addCreatesDevice;
        int32_t named;
        int32_t unnamed;
    };

    // No plug-in (id 0), no add property, or a refused request all make the named bridge read
    // needsNewerDriver; an accepted request whose device does not appear yet reads notFound. The
    // unnamed main bridge never announces, so it reads notFound in every case.
    const Case cases[] = {
        { "no driver", 0, true, kAudioHardwareNoError, true, BridgeStatus::needsNewerDriver, BridgeStatus::notFound },
        { "driver without vtAd", 7, false, kAudioHardwareNoError, true, BridgeStatus::needsNewerDriver, BridgeStatus::notFound },
        { "request refused", 7, true, kAudioHardwareIllegalOperationError, true, BridgeStatus::needsNewerDriver, BridgeStatus::notFound },
        { "accepted, device not there yet", 7, true, kAudioHardwareNoError, false, BridgeStatus::notFound, BridgeStatus::notFound },
    };

    for (const auto& c : cases)
    {
        // Reset clears every fake setting between cases, so the bundle id must be set again before
        // each one.
        hal().reset();
        hal().driverBundleId = Expected::bundleId;
        hal().plugInId = c.plugInId;
        hal().hasAddProperty = c.hasAddProperty;
        hal().addStatus = c.addStatus;
        hal().addCreatesDevice = c.addCreatesDevice;

        auto client = makeClient (2);
        auto named = DeviceBridge::named ("missing");
        MainDeviceBridge unnamed;
        named->add (client.get());
        unnamed.add (client.get());
        tick (*named);
        tick (unnamed);

        EXPECT_EQ (named->status.load(), c.named) << c.what;
        EXPECT_EQ (unnamed.status.load(), c.unnamed) << c.what;

        named->remove (client.get());
        unnamed.remove (client.get());
    }
}

TEST_F (DeviceBridgeAnnounce, DestructionRemovesOnlyADeviceThatWasNeeded)
{
    // Announces refused, yet channels were needed: removal is still asked for.
    hal().addStatus = kAudioHardwareIllegalOperationError;
    {
        auto bridge = DeviceBridge::named ("refused");
        auto client = makeClient (1);
        bridge->add (client.get());
        tick (*bridge);
        bridge->remove (client.get());
    }
    // Even though every announce was refused, channels had been needed, so destruction still asks
    // for removal.
    EXPECT_EQ (hal().requests.back(), "vtRm " + namedUid ("72656675736564"));

    hal().requests.clear();
    {
        // A named bridge that never had a client, and the main bridge that never announces, must
        // both leave the request list empty when destroyed.
        auto neverUsed = DeviceBridge::named ("unused");
        tick (*neverUsed, 3);
        MainDeviceBridge main;
        auto client = makeClient (2);
        main.add (client.get());
        tick (main, 3);
        main.remove (client.get());
    }
    EXPECT_TRUE (hal().requests.empty());
}

TEST_F (DeviceBridgeAnnounce, DestructionStopsTheRunningCallback)
{
    auto bridge = DeviceBridge::named ("live");
    auto client = makeClient (2);
    bridge->add (client.get());
    tick (*bridge);
    ASSERT_EQ (bridge->status.load(), BridgeStatus::running);
    const auto id = std::to_string (bridge->deviceId);
    bridge->remove (client.get());

    hal().ioCalls.clear();
    bridge.reset();
    // The running callback is stopped first and then destroyed, both on the device id it was
    // started on.
    EXPECT_EQ (hal().ioCalls, (std::vector<std::string> { "stop " + id, "destroy " + id }));
}
