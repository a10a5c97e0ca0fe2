/*
 * Tests how a bridge's uid and display name follow from its name, that the main bridge uses the
 * default device, and how DeviceBridge::named hands out bridges. The uid is a fixed prefix plus
 * the hex of the trimmed name's UTF-8 bytes, and an empty trimmed name falls back to the default
 * uid. The registry keeps one live bridge per exact name, even under concurrent lookups.
 */
#include "BridgeTestSupport.h"

#include "bridge/MainDeviceBridge.h"

#include <thread>
#include <vector>

using DeviceBridgeNaming = BridgeTest;

TEST_F (DeviceBridgeNaming, UidIsPrefixPlusHexOfTheTrimmedNamesUtf8Bytes)
{
    struct Case
    {
        const char* name;
        std::string uid;
        std::string displayName;
    };

    const std::string base = Expected::defaultName;
    // An empty or whitespace-only name trims to nothing and takes the defaults. Surrounding spaces
    // and tabs are trimmed, case is kept, so "Vox" and "vox" get different uids, and a two-byte
    // UTF-8 character gives two hex bytes.
    const Case cases[] = {
        { "", Expected::defaultUid, base },
        { "   ", Expected::defaultUid, base },
        { "vox", namedUid ("766f78"), base + " (vox)" },
        { "  vox\t", namedUid ("766f78"), base + " (vox)" },
        { "Vox", namedUid ("566f78"), base + " (Vox)" },
        { "\xc3\xa9", namedUid ("c3a9"), base + " (\xc3\xa9)" },
    };

    for (const auto& c : cases)
    {
        const DeviceBridge bridge (juce::String::fromUTF8 (c.name));
        EXPECT_EQ (bridge.uid.toStdString(), c.uid) << c.name;
        EXPECT_EQ (bridge.displayName().toStdString(), c.displayName) << c.name;
    }
}

TEST_F (DeviceBridgeNaming, MainBridgeUsesTheDefaultDeviceAndNeverAnnounces)
{
    MainDeviceBridge bridge;
    auto client = makeClient (2);
    bridge.add (client.get());
    tick (bridge, 25);

    EXPECT_TRUE (bridge.name.isEmpty());
    EXPECT_EQ (bridge.uid.toStdString(), Expected::defaultUid);
    // No device exists in the fake HAL and the main bridge never asks for one, so 25 ticks leave
    // it at notFound with no requests.
    EXPECT_EQ (bridge.status.load(), BridgeStatus::notFound); // not needsNewerDriver
    EXPECT_TRUE (hal().requests.empty());
    bridge.remove (client.get());
}

TEST_F (DeviceBridgeNaming, RegistryGivesOneLiveBridgePerExactName)
{
    auto upper = DeviceBridge::named ("Vox");
    auto lower = DeviceBridge::named ("vox");
    ASSERT_NE (upper, lower);
    EXPECT_NE (upper->uid, lower->uid);
    // A second lookup of the same exact name returns the very same shared pointer.
    EXPECT_EQ (DeviceBridge::named ("vox"), lower);

    // The registry holds weak references only: once released, the name gets a new bridge.
    std::weak_ptr<DeviceBridge> old = lower;
    lower.reset();
    EXPECT_TRUE (old.expired());
    auto again = DeviceBridge::named ("vox");
    EXPECT_EQ (again->name, "vox");
}

TEST_F (DeviceBridgeNaming, ConcurrentLookupsOfANewNameShareOneBridge)
{
    constexpr int numThreads = 8;
    std::vector<std::shared_ptr<DeviceBridge>> found (numThreads);
    std::vector<std::thread> threads;

    // Eight threads look up one new name at once; each must receive the same bridge, not one
    // created by a losing thread.
    for (int i = 0; i < numThreads; ++i)
        threads.emplace_back ([&found, i] { found[(size_t) i] = DeviceBridge::named ("race"); });

    for (auto& t : threads)
        t.join();

    for (const auto& b : found)
        EXPECT_EQ (b, found[0]);
}
