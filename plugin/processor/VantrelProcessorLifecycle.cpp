// Preparing, releasing, destroying, and attaching to the bridge the instance name selects.

#include "processor/VantrelProcessor.h"

#include "flavour/Flavour.h"

void VantrelProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // Everything the render path needs is allocated here; the work buffer is kept when its
    // size stays the same.
    const int scratchSamples = juce::jmax (maximumBlockSize, kMinScratchSamples);
    if (scratch.getNumChannels() != kMaxChannels || scratch.getNumSamples() != scratchSamples)
        scratch.setSize (kMaxChannels, scratchSamples);

    for (int i = 0; i < kMaxChannels; ++i)
        hostChannelMap[i] = i;

    // A prepared instance starts at its target gain, with no ramp.
    rampGain = muteValue->load() > 0.5f ? 0.0f : 1.0f;

    const std::lock_guard<std::mutex> binding (bindingLock);

    // Removal waits for a running device cycle, so the reset below cannot meet a pull.
    activeBridge.load()->remove (&client);

    const int channels = juce::jlimit (1, kMaxChannels, getTotalNumOutputChannels());
    numTrackChannels.store (channels);
    client.fifo.reset (channels);
    hostSampleRate = sampleRate;

    for (int i = 0; i < kMaxChannels; ++i)
    {
        client.route[i].store (RoutingSetting::effective (routeSetting[i].load(), i));
        client.source[i].store (RoutingSetting::effective (sourceSetting[i].load(), i));
    }

    prepared.store (true);
    attachClient();
}

void VantrelProcessor::releaseResources()
{
    const std::lock_guard<std::mutex> binding (bindingLock);
    activeBridge.load()->remove (&client);
    prepared.store (false);
}

void VantrelProcessor::attachClient()
{
    const auto name = trimmedName();

    std::shared_ptr<DeviceBridge> bridge;
    if (name.isNotEmpty())
        bridge = DeviceBridge::named (name);

    // The previous named bridge goes once the last reference is dropped below (unless a
    // window still holds a copy of activeBridge): a bridge nobody else uses is destroyed here.
    auto previous = std::exchange (namedBridge, std::move (bridge));
    auto active = namedBridge != nullptr ? namedBridge : mainBridgeShared;
    activeBridge.store (active);
    previous.reset();

    if (! prepared.load())
        return;

    // The host side of the FIFO runs at the host's rate, the device side at the device's; a
    // rate that is not above 0 leaves the FIFO's previous value.
    const double deviceRate = active->deviceRate.load();
    auto& hostSideRate = Flavour::kIsReturn ? client.fifo.readerRate : client.fifo.writerRate;
    auto& deviceSideRate = Flavour::kIsReturn ? client.fifo.writerRate : client.fifo.readerRate;

    if (hostSampleRate > 0.0)
        hostSideRate.store (hostSampleRate);
    if (deviceRate > 0.0)
        deviceSideRate.store (deviceRate);

    active->hostRate.store (hostSampleRate);
    active->add (&client);
}

void VantrelProcessor::rebindBridge()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        triggerAsyncUpdate();
        return;
    }

    // The match test reads namedBridge and activeBridge, which a host thread's prepare may be
    // replacing, so it runs under bindingLock together with the re-attachment.
    const std::lock_guard<std::mutex> binding (bindingLock);
    const auto name = trimmedName();
    const auto active = activeBridge.load();

    const bool matches = name.isEmpty()
                             ? active == mainBridgeShared
                             : (namedBridge != nullptr && active == namedBridge && namedBridge->name == name);
    if (matches)
        return;

    active->remove (&client);
    attachClient();
}

void VantrelProcessor::handleAsyncUpdate()
{
    rebindBridge();
}

VantrelProcessor::~VantrelProcessor()
{
    // Off the message thread, park that thread between two messages until every member is
    // gone: a re-attachment (or the parameter state's timer) already running there is waited
    // for, and none can start on a half-destroyed instance. On the message thread this lock is
    // a no-op.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        teardownLock.emplace();

    cancelPendingUpdate();

    const std::lock_guard<std::mutex> binding (bindingLock);
    activeBridge.load()->remove (&client);
}
