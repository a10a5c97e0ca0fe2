/*
 * Tests, tick by tick, the status of MainDeviceBridge and the life of its I/O callback against the
 * fake HAL. Status moves between notFound, idle, running and startFailed as the device appears or
 * dies and clients come and go. Each change shows up as "create", "start", "stop" or "destroy"
 * records, which takeIoCalls drains so every check sees only the calls made since the last one.
 * The remaining tests cover the stream-usage write and the client list.
 */
#include "BridgeTestSupport.h"

#include "bridge/MainDeviceBridge.h"

// Status and I/O callback life of the default device's bridge, tick by tick.
using DeviceBridgeStatus = BridgeTest;

static std::vector<std::string> takeIoCalls()
{
    auto& hal = FakeHal::get();
    auto calls = hal.ioCalls;
    hal.ioCalls.clear();
    return calls;
}

TEST_F (DeviceBridgeStatus, FollowsDeviceAndClientsAndStartsOneCallback)
{
    MainDeviceBridge bridge;
    EXPECT_EQ (bridge.status.load(), BridgeStatus::notFound);

    // The device id is kept as a string to match the recorded "create <id>" style entries.
    const auto id = std::to_string (hal().addDevice (Expected::defaultUid).id);
    tick (bridge);
    EXPECT_EQ (bridge.status.load(), BridgeStatus::idle);
    EXPECT_TRUE (takeIoCalls().empty());

    auto client = makeClient (2);
    bridge.add (client.get());
    tick (bridge);
    EXPECT_EQ (bridge.status.load(), BridgeStatus::running);
    EXPECT_EQ (takeIoCalls(), (std::vector<std::string> { "create " + id, "start " + id }));
    // The callback's client data is the bridge itself.
    EXPECT_EQ (hal().lastClientData, &bridge);

    // Only the unused direction is switched off, every stream of it, for this callback only.
    ASSERT_EQ (hal().streamUsageWrites.size(), 1u);
    const auto& usage = hal().streamUsageWrites[0];
    EXPECT_EQ (usage.scope, Expected::unusedScope);
    EXPECT_EQ (usage.ioProc, reinterpret_cast<void*> (&DeviceBridge::ioProc));
    // The unused direction has one flag per stream, each written as 0, and the write names this
    // bridge's ioProc so other callbacks on the device are left alone.
    EXPECT_EQ (usage.isOn, (std::vector<UInt32> { 0, 0 }));

    tick (bridge, 3);
    EXPECT_TRUE (takeIoCalls().empty());

    bridge.remove (client.get());
    EXPECT_EQ (bridge.status.load(), BridgeStatus::running); // until the next tick
    tick (bridge);
    EXPECT_EQ (bridge.status.load(), BridgeStatus::idle);
    EXPECT_EQ (takeIoCalls(), (std::vector<std::string> { "stop " + id, "destroy " + id }));

    bridge.add (client.get());
    tick (bridge);
    takeIoCalls();
    // Once the device dies, the next tick stops and destroys the callback, clears deviceId to 0
    // and reports notFound.
    hal().device (Expected::defaultUid)->alive = false;
    tick (bridge);
    EXPECT_EQ (bridge.status.load(), BridgeStatus::notFound);
    EXPECT_EQ (takeIoCalls(), (std::vector<std::string> { "stop " + id, "destroy " + id }));
    EXPECT_EQ (bridge.deviceId, 0u);

    bridge.remove (client.get());
}

TEST_F (DeviceBridgeStatus, ReplacedDeviceGetsANewCallback)
{
    MainDeviceBridge bridge;
    const auto oldId = std::to_string (hal().addDevice (Expected::defaultUid).id);
    auto client = makeClient (2);
    bridge.add (client.get());
    tick (bridge);
    takeIoCalls();

    hal().devices.clear();
    const auto newId = std::to_string (hal().addDevice (Expected::defaultUid).id);
    tick (bridge);
    // The same uid now has a new id: the old callback is stopped and destroyed before a new one is
    // created and started.
    EXPECT_EQ (takeIoCalls(), (std::vector<std::string> { "stop " + oldId, "destroy " + oldId, "create " + newId, "start " + newId }));
    EXPECT_EQ (bridge.status.load(), BridgeStatus::running);
    bridge.remove (client.get());
}

TEST_F (DeviceBridgeStatus, FailedStartIsReportedAndRetriedEachTick)
{
    MainDeviceBridge bridge;
    const auto id = std::to_string (hal().addDevice (Expected::defaultUid).id);
    auto client = makeClient (1);
    bridge.add (client.get());

    // When creation fails, only "create" is recorded and the status reads startFailed.
    hal().createIoProcFails = true;
    tick (bridge);
    EXPECT_EQ (bridge.status.load(), BridgeStatus::startFailed);
    EXPECT_EQ (takeIoCalls(), (std::vector<std::string> { "create " + id }));

    hal().createIoProcFails = false;
    // When start fails, the created callback is destroyed and ioProcId is cleared, so the next
    // tick starts over from "create".
    hal().startFails = true;
    tick (bridge);
    EXPECT_EQ (bridge.status.load(), BridgeStatus::startFailed);
    EXPECT_EQ (takeIoCalls(), (std::vector<std::string> { "create " + id, "start " + id, "destroy " + id }));
    EXPECT_EQ (bridge.ioProcId, nullptr);

    hal().startFails = false;
    tick (bridge);
    EXPECT_EQ (bridge.status.load(), BridgeStatus::running);
    bridge.remove (client.get());
}

TEST_F (DeviceBridgeStatus, StreamUsageIsClearedOnlyWithinItsAllocation)
{
    // The server claims eight streams but sizes the record for one.
    auto& device = hal().addDevice (Expected::defaultUid);
    // Sixteen bytes hold the usage record's header and a single stream flag, so exactly one flag
    // is cleared even though eight streams are claimed.
    device.streamUsageSize = 16;
    device.streamsReported = 8;

    MainDeviceBridge bridge;
    auto client = makeClient (2);
    bridge.add (client.get());
    tick (bridge);

    ASSERT_EQ (hal().streamUsageWrites.size(), 1u);
    EXPECT_EQ (hal().streamUsageWrites[0].isOn, (std::vector<UInt32> { 0 }));
    EXPECT_EQ (bridge.status.load(), BridgeStatus::running);
    bridge.remove (client.get());
}

TEST_F (DeviceBridgeStatus, TooSmallStreamUsageLeavesStreamsAlone)
{
    // Twelve bytes leave no room for a single stream flag, so no usage is written, yet the
    // callback still runs.
    hal().addDevice (Expected::defaultUid).streamUsageSize = 12;

    MainDeviceBridge bridge;
    auto client = makeClient (2);
    bridge.add (client.get());
    tick (bridge);

    EXPECT_TRUE (hal().streamUsageWrites.empty());
    EXPECT_EQ (bridge.status.load(), BridgeStatus::running);
    bridge.remove (client.get());
}

TEST_F (DeviceBridgeStatus, AddAndRemoveAreIdempotent)
{
    MainDeviceBridge bridge;
    auto a = makeClient (2);
    auto b = makeClient (2);

    bridge.add (a.get());
    bridge.add (a.get());
    bridge.add (b.get());
    // A repeated add keeps one entry and adding keeps the order; removing a stranger or removing
    // twice changes nothing.
    EXPECT_EQ (bridge.clients, (juce::Array<BridgeClient*> { a.get(), b.get() }));

    auto stranger = makeClient (1);
    bridge.remove (stranger.get());
    EXPECT_EQ (bridge.clients.size(), 2);

    bridge.remove (a.get());
    bridge.remove (a.get());
    EXPECT_EQ (bridge.clients, (juce::Array<BridgeClient*> { b.get() }));
    bridge.remove (b.get());
}
