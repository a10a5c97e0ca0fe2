// Preparing, releasing, renaming and destroying instances, and the bridges they attach to.

#include "ProcessorTestSupport.h"

#include "flavour/Flavour.h"

#include <thread>

namespace
{
// In the Return flavour the host side of the FIFO is its reader, otherwise its writer, so the rate
// a prepare hands over lands on that side.
std::atomic<double>& hostSideRate (DriftFifo& fifo)
{
    return Flavour::kIsReturn ? fifo.readerRate : fifo.writerRate;
}

// A rename as the window does it; from the message thread the rebind happens at once, from another
// thread it is deferred, as a later test shows.
void rename (HeadlessInstance& instance, const juce::String& name)
{
    vantrel (instance).setInstanceName (name);
    vantrel (instance).rebindBridge();
}
} // namespace

TEST (ProcessorPrepare, SizesTheWorkBufferToTheBlockButNeverBelow4096)
{
    HeadlessInstance instance;
    instance.setChannelCount (2);
    auto& scratch = vantrel (instance).scratch;

    struct Step
    {
        int maxFrames, expectedSamples;
    };
    // 4096 is the floor: 512 gives 4096, 8192 gives 8192, and returning to 512 shrinks to 4096
    // again; a 2-channel track still gets 16 channels.
    for (auto step : { Step { 512, 4096 }, Step { 8192, 8192 }, Step { 512, 4096 } })
    {
        instance.setMaximumFramesPerSlice (step.maxFrames);
        instance.initialize();
        EXPECT_EQ (scratch.getNumChannels(), 16);
        EXPECT_EQ (scratch.getNumSamples(), step.expectedSamples) << "block " << step.maxFrames;
    }

    // 4096 and 1024 give the same size, and the buffer keeps its allocation.
    instance.setMaximumFramesPerSlice (4096);
    // 4096 and 1024 both need 4096 samples, so an unchanged read pointer after the second prepare
    // shows no reallocation.
    instance.initialize();
    const float* before = scratch.getReadPointer (0);
    instance.setMaximumFramesPerSlice (1024);
    instance.initialize();
    EXPECT_EQ (scratch.getReadPointer (0), before);
}

TEST (ProcessorPrepare, RegistersOnceWithAFreshFifoSizedToTheOutput)
{
    auto instance = preparedInstance (12);
    auto& processor = vantrel (*instance);
    auto& bridge = *activeBridgeOf (*instance);

    EXPECT_EQ (processor.numTrackChannels.load(), 12);
    EXPECT_EQ (processor.client.fifo.numChannels, 12);

    const float frame[1] = { 0.5f };
    const float* inputs[1] = { frame };
    // One pushed frame moves writePos to 1, so its reset to 0 on the next prepare shows a fresh
    // FIFO.
    processor.client.fifo.push (inputs, 1, 1);
    ASSERT_EQ (processor.client.fifo.writePos.load(), 1);

    instance->initialize(); // prepare again without a release
    // A repeated prepare must not add a second entry for the same client.
    EXPECT_EQ (registrations (bridge, processor.client), 1);
    EXPECT_EQ (processor.client.fifo.writePos.load(), 0);
    EXPECT_TRUE (processor.prepared.load());

    instance->uninitialize();
    EXPECT_EQ (registrations (bridge, processor.client), 0);
    EXPECT_FALSE (processor.prepared.load());

    instance->uninitialize(); // releasing a released instance changes nothing
    EXPECT_FALSE (processor.prepared.load());
}

TEST (ProcessorPrepare, CopiesTheEffectiveRoutingIntoTheClient)
{
    HeadlessInstance instance;
    auto& processor = vantrel (instance);
    processor.routeSetting[1].store (9);
    processor.routeSetting[2].store (RoutingSetting::off);
    processor.sourceSetting[3].store (0);

    instance.setChannelCount (2);
    instance.initialize();

    // Straight resolves to the slot's own index and off to -1, so route reads 0, 9, -1, 3 and
    // source 0, 1, 2, 0; slot 15 is filled even though the track has 2 channels.
    const int32_t route[] = { 0, 9, -1, 3 };
    const int32_t source[] = { 0, 1, 2, 0 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (processor.client.route[i].load(), route[i]) << i;
        EXPECT_EQ (processor.client.source[i].load(), source[i]) << i;
    }
    EXPECT_EQ (processor.client.route[15].load(), 15);
}

TEST (ProcessorPrepare, StartsTheRampAtTheMuteTarget)
{
    HeadlessInstance instance;
    auto& processor = vantrel (instance);
    auto* mute = processor.apvts.getParameter ("mute");

    for (bool muted : { true, false, true })
    {
        // Setting 0.5 first shows that prepare overwrites the ramp: 0 when muted, 1 otherwise.
        processor.rampGain = 0.5f;
        mute->setValueNotifyingHost (muted ? 1.0f : 0.0f);
        instance.initialize();
        EXPECT_EQ (processor.rampGain, muted ? 0.0f : 1.0f);
    }
}

TEST (ProcessorPrepare, HandsTheHostRateToFifoAndBridge)
{
    auto instance = preparedInstance (2);
    auto& processor = vantrel (*instance);
    auto& bridge = *activeBridgeOf (*instance);

    instance->setStreamSampleRate (96000.0);
    instance->initialize();
    EXPECT_EQ (hostSideRate (processor.client.fifo).load(), 96000.0);
    EXPECT_EQ (bridge.hostRate.load(), 96000.0);
    EXPECT_EQ (registrations (bridge, processor.client), 1);

    // A rate of 0 is stored on the bridge (which never requests it) but not in the FIFO.
    instance->setStreamSampleRate (0.0);
    instance->initialize();
    EXPECT_EQ (hostSideRate (processor.client.fifo).load(), 96000.0);
    EXPECT_EQ (bridge.hostRate.load(), 0.0);
}

TEST (ProcessorNaming, TrimmedNamesSelectCaseSensitiveBridges)
{
    auto a = preparedInstance (2);
    auto b = preparedInstance (2);

    // Whitespace is trimmed but case is kept, so the two names select two bridges.
    rename (*a, "  vocals \t");
    rename (*b, "Vocals");

    auto bridgeA = activeBridgeOf (*a);
    auto bridgeB = activeBridgeOf (*b);
    EXPECT_EQ (bridgeA->name, "vocals");
    EXPECT_EQ (bridgeB->name, "Vocals");
    EXPECT_NE (bridgeA, bridgeB);
    EXPECT_EQ (registrations (*bridgeA, vantrel (*a).client), 1);
    EXPECT_EQ (registrations (*bridgeB, vantrel (*b).client), 1);
    EXPECT_EQ (registrations (*vantrel (*a).mainBridge, vantrel (*a).client), 0);
}

TEST (ProcessorNaming, AnUnpreparedRenameJoinsTheBridgeButRegistersOnlyAtPrepare)
{
    HeadlessInstance instance;
    instance.setChannelCount (2);
    rename (instance, "drums");

    auto& processor = vantrel (instance);
    auto bridge = activeBridgeOf (instance);
    // Unprepared, the rename still switches namedBridge and the active bridge; only initialize
    // adds the client to the list.
    ASSERT_EQ (processor.namedBridge, bridge);
    EXPECT_EQ (bridge->name, "drums");
    EXPECT_EQ (registrations (*bridge, processor.client), 0);

    instance.initialize();
    EXPECT_EQ (registrations (*bridge, processor.client), 1);
}

TEST (ProcessorNaming, RebindWithAnUnchangedNameDoesNothing)
{
    auto instance = preparedInstance (2);
    rename (*instance, "bass");
    auto bridge = activeBridgeOf (*instance);

    bridge->hostRate.store (1.0); // a re-attachment would overwrite this
    // With the name unchanged, the marker and the single registration must survive every rebind.
    for (int i = 0; i < 5; ++i)
        vantrel (*instance).rebindBridge();

    EXPECT_EQ (activeBridgeOf (*instance), bridge);
    EXPECT_EQ (bridge->hostRate.load(), 1.0);
    EXPECT_EQ (registrations (*bridge, vantrel (*instance).client), 1);
}

TEST (ProcessorNaming, RebindsFromAHostThreadLandOnTheMessageThreadOnce)
{
    auto instance = preparedInstance (2);
    auto& processor = vantrel (*instance);

    std::thread host ([&] {
        rename (*instance, "first");
        rename (*instance, "second");
    });
    // Both renames ran off the message thread, so they only queued work.
    host.join();

    // Nothing happened on the host thread.
    EXPECT_EQ (processor.namedBridge, nullptr);
    EXPECT_EQ (registrations (*processor.mainBridge, processor.client), 1);

    // Pumping runs the deferred rebind; only the latest name is applied.
    ASSERT_TRUE (pumpUntil ([&] { return processor.namedBridge != nullptr; }));
    auto bridge = activeBridgeOf (*instance);
    EXPECT_EQ (bridge->name, "second");
    EXPECT_EQ (registrations (*bridge, processor.client), 1);
    EXPECT_EQ (registrations (*processor.mainBridge, processor.client), 0);
}

TEST (ProcessorNaming, ClearingTheNameReturnsToTheDefaultBridgeAndRemovesTheDevice)
{
    auto instance = preparedInstance (2);
    auto& processor = vantrel (*instance);
    rename (*instance, "vox");

    std::weak_ptr<DeviceBridge> named = processor.namedBridge;
    const auto uid = named.lock()->uid;
    named.lock()->housekeeping(); // announces the device for the registered 2-channel client
    ASSERT_NE (deviceForUid (uid), 0u);

    // Spaces trim to an empty name, which selects the default bridge.
    rename (*instance, "   ");

    EXPECT_TRUE (named.expired());
    EXPECT_EQ (deviceForUid (uid), 0u); // removed at once, not left to its lease
    EXPECT_EQ (activeBridgeOf (*instance).get(), processor.mainBridge.operator->());
    EXPECT_EQ (registrations (*processor.mainBridge, processor.client), 1);
}

TEST (ProcessorNaming, InstancesWithOneNameShareABridgeUntilTheLastGoes)
{
    auto a = preparedInstance (2);
    auto b = preparedInstance (6);
    rename (*a, "pads");
    rename (*b, "pads");

    auto shared = activeBridgeOf (*a);
    EXPECT_EQ (activeBridgeOf (*b), shared);

    const auto* clientB = &vantrel (*b).client;
    a.reset();
    EXPECT_EQ (registrations (*shared, *clientB), 1);
    EXPECT_EQ (shared->clients.size(), 1);

    std::weak_ptr<DeviceBridge> watched = shared;
    // The test's reference goes first so that destroying b releases the last owner.
    shared.reset();
    b.reset();
    EXPECT_TRUE (watched.expired());
}

TEST (ProcessorDestruction, WaitsForAReattachmentRunningOnTheMessageThread)
{
    auto instance = preparedInstance (2);
    rename (*instance, "held");
    auto& processor = vantrel (*instance);
    auto bridge = activeBridgeOf (*instance);

    // Hold the bridge's lock, as a device cycle would, so the re-attachment below blocks in
    // its removal from that bridge.
    std::atomic<bool> locked { false }, released { false }, destroyed { false }, destroyedBeforeRelease { false };
    // released is set just before unlocking, so destroyedBeforeRelease catches a destruction that
    // ends while the re-attachment is still blocked.
    std::thread cycle ([&] {
        pthread_mutex_lock (&bridge->lock);
        locked = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        released = true;
        pthread_mutex_unlock (&bridge->lock);
    });
    while (! locked)
        std::this_thread::yield();

    std::thread host ([&] {
        // The name is "held" until the message thread starts the rename below, which empties it.
        while (! processor.getInstanceName().isEmpty()) // wait for the rename below to start
            std::this_thread::yield();
        instance.reset();
        destroyedBeforeRelease = ! released;
        destroyed = true;
    });

    // The message thread renames the instance, as the window would; its re-attachment blocks
    // until the lock is released, while the host thread is destroying the instance.
    processor.setInstanceName ("");
    processor.rebindBridge();
    cycle.join();
    // Pumping runs any message-thread work the destruction may be waiting on.
    ASSERT_TRUE (pumpUntil ([&] { return destroyed.load(); }));
    host.join();

    // The test's reference must then be the last one left on the bridge.
    EXPECT_FALSE (destroyedBeforeRelease);
    std::weak_ptr<DeviceBridge> watched = bridge;
    bridge.reset();
    EXPECT_TRUE (watched.expired());
}
