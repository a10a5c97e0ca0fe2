/*
 * Tests how MainDeviceBridge follows the host's sample rate on the default device. The fixture
 * adds that device at its default nominal rate and makes one two-channel client. On each tick the
 * bridge reads the rates the device offers and asks for the one within 0.5 Hz of hostRate, once
 * per rate and device. It reads the device's rate back into deviceRate and into every client's
 * device-side FIFO rate.
 */
#include "BridgeTestSupport.h"

#include "bridge/MainDeviceBridge.h"

// Rate following: the bridge asks the device for the host's rate when the device offers it.
class DeviceBridgeRate : public BridgeTest
{
protected:
    void SetUp() override
    {
        BridgeTest::SetUp();
        hal().addDevice (Expected::defaultUid);
        client = makeClient (2);
    }

    void TearDown() override
    {
        client.reset();
        BridgeTest::TearDown();
    }

    static FakeDevice& device() { return *FakeHal::get().device (Expected::defaultUid); }

    std::unique_ptr<BridgeClient> client;
};

TEST_F (DeviceBridgeRate, AsksOnceForTheOfferedRateTheHostRateMatches)
{
    struct Case
    {
        const char* what;
        double hostRate;
        bool withClient;
        bool rangesReadFails;
        std::vector<double> requests;
    };

    // 44100.3 lies within 0.5 Hz of the offered 44100, so the request carries 44100. 44101 matches
    // no rate, and 48000.4 already matches the current 48000, so neither asks. With no client, or
    // with a range list that cannot be read, nothing is asked either.
    const Case cases[] = {
        { "offered rate", 44100, true, false, { 44100 } },
        { "within 0.5 Hz asks for the offered rate", 44100.3, true, false, { 44100 } },
        { "1 Hz away from every rate", 44101, true, false, {} },
        { "already at the host rate", 48000, true, false, {} },
        { "within 0.5 Hz of the current rate", 48000.4, true, false, {} },
        { "no client", 44100, false, false, {} },
        { "rate list unreadable", 44100, true, true, {} },
    };

    for (const auto& c : cases)
    {
        hal().rateRequests.clear();
        // The device ignores rate requests here, so it stays at 48000, and deviceRate must read
        // 48000 after every case.
        device().nominalRate = 48000;
        device().rangesReadFails = c.rangesReadFails;

        MainDeviceBridge bridge;
        bridge.hostRate = c.hostRate;

        if (c.withClient)
            bridge.add (client.get());

        tick (bridge, 5); // the device never takes the rate: asking again would not help
        EXPECT_EQ (hal().rateRequests, c.requests) << c.what;
        EXPECT_EQ (bridge.deviceRate.load(), 48000) << c.what;
        bridge.remove (client.get());
    }
}

TEST_F (DeviceBridgeRate, AsksAgainOnlyForAnotherRateOrAnotherDevice)
{
    MainDeviceBridge bridge;
    bridge.add (client.get());
    bridge.hostRate = 44100;
    tick (bridge, 3);

    // After 44100 was asked for, 44100.2 maps to that same offered rate, so no new request is
    // made.
    bridge.hostRate = 44100.2; // matches the same offered rate: already asked for
    tick (bridge, 3);
    EXPECT_EQ (hal().rateRequests, (std::vector<double> { 44100 }));

    bridge.hostRate = 96000;
    tick (bridge, 2);
    // Only the rate asked for last is remembered: after 96000, going back to 44100 asks for it
    // again.
    bridge.hostRate = 44100;
    tick (bridge, 2);
    EXPECT_EQ (hal().rateRequests, (std::vector<double> { 44100, 96000, 44100 }));

    hal().devices.clear(); // replaced by a device with a new ID
    hal().addDevice (Expected::defaultUid);
    tick (bridge, 3);
    // The replacement device has a new id, so the same 44100 is asked for once more.
    EXPECT_EQ (hal().rateRequests, (std::vector<double> { 44100, 96000, 44100, 44100 }));
    bridge.remove (client.get());
}

TEST_F (DeviceBridgeRate, DeviceRateFlowsIntoEveryClient)
{
    device().applyRateRequests = true;
    MainDeviceBridge bridge;
    bridge.hostRate = 44100.3;
    bridge.add (client.get());
    EXPECT_EQ (Expected::deviceSideRate (*client), 48000); // handed over at registration

    tick (bridge); // asked, read back at once
    EXPECT_EQ (device().nominalRate, 44100);
    EXPECT_EQ (bridge.deviceRate.load(), 44100);
    EXPECT_EQ (Expected::deviceSideRate (*client), 44100);

    auto late = makeClient (1);
    bridge.add (late.get());
    EXPECT_EQ (Expected::deviceSideRate (*late), 44100);

    // Stored on every tick, not only on a change.
    client->fifo.readerRate = 1;
    client->fifo.writerRate = 1;
    tick (bridge);
    EXPECT_EQ (Expected::deviceSideRate (*client), 44100);
    EXPECT_EQ (Flavour::kIsReturn ? client->fifo.readerRate.load() : client->fifo.writerRate.load(), 1); // host side untouched

    bridge.remove (client.get());
    bridge.remove (late.get());
}

TEST_F (DeviceBridgeRate, UnreadableRateLeavesTheLastKnownRate)
{
    device().nominalRate = 96000;
    device().rateReadFails = true;
    MainDeviceBridge bridge;
    bridge.add (client.get());
    tick (bridge, 2);
    // The rate could never be read, so deviceRate keeps its starting 48000, not the device's
    // 96000.
    EXPECT_EQ (bridge.deviceRate.load(), 48000);

    device().rateReadFails = false;
    tick (bridge);
    EXPECT_EQ (bridge.deviceRate.load(), 96000);

    device().rateReadFails = true;
    tick (bridge);
    EXPECT_EQ (bridge.deviceRate.load(), 96000);
    bridge.remove (client.get());
}
