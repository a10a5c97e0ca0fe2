#pragma once

#include "FakeHal.h"

#include "bridge/DeviceBridge.h"
#include "flavour/Flavour.h"

#include <platform/VirtualClock.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The flavour's identity as the driver and the window know it, written out rather than read
// from the flavour table, so a wrong table entry fails here.
struct Expected
{
    static constexpr const char* defaultUid = Flavour::kIsReturn ? "Vantrel_Return_UID" : "Vantrel_Send_UID";
    static constexpr const char* namedPrefix = Flavour::kIsReturn ? "Vantrel_Return_N_" : "Vantrel_Send_N_";
    static constexpr const char* defaultName = Flavour::kIsReturn ? "Vantrel Return" : "Vantrel Send";
    static constexpr const char* bundleId = Flavour::kIsReturn ? "com.harrowind.vantrel.driver.return"
                                                               : "com.harrowind.vantrel.driver.send";
    static constexpr AudioObjectPropertyScope unusedScope = Flavour::kIsReturn ? kAudioObjectPropertyScopeOutput
                                                                               : kAudioObjectPropertyScopeInput;

    static double deviceSideRate (const BridgeClient& c)
    {
        return Flavour::kIsReturn ? c.fifo.writerRate.load() : c.fifo.readerRate.load();
    }
};

// Each test starts with a fake hardware interface that knows the flavour's driver and no device,
// and a frozen virtual clock.
class BridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hal().reset();
        hal().driverBundleId = Expected::bundleId;
        VirtualClock_Enable (1'000'000'000);
    }

    void TearDown() override
    {
        VirtualClock_Disable();
        hal().reset();
    }

    static FakeHal& hal() { return FakeHal::get(); }

    static void tick (DeviceBridge& bridge, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            bridge.housekeeping();
    }

    static std::unique_ptr<BridgeClient> makeClient (int numChannels)
    {
        auto client = std::make_unique<BridgeClient>();
        client->fifo.reset (numChannels);
        return client;
    }

    static std::string namedUid (const std::string& hex) { return Expected::namedPrefix + hex; }
};
