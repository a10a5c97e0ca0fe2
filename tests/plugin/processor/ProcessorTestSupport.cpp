/*
 * Helpers for the processor tests: an instance prepared as a host would, a count of one client's
 * entries in a bridge's list, and a bounded message-loop pump.
 */
#include "ProcessorTestSupport.h"

std::unique_ptr<HeadlessInstance> preparedInstance (int channels, double sampleRate, int maxFrames)
{
    auto instance = std::make_unique<HeadlessInstance>();
    EXPECT_TRUE (instance->setChannelCount (channels));
    instance->setStreamSampleRate (sampleRate);
    instance->setMaximumFramesPerSlice (maxFrames);
    instance->initialize();
    return instance;
}

int registrations (DeviceBridge& bridge, const BridgeClient& client)
{
    pthread_mutex_lock (&bridge.lock);
    int count = 0;
    for (auto* registered : bridge.clients)
        count += registered == &client ? 1 : 0;
    pthread_mutex_unlock (&bridge.lock);
    return count;
}

bool pumpUntil (const std::function<bool()>& done)
{
    // 500 slices of 10 ms give the five seconds; done() is checked again after the last slice, so
    // success in that slice still counts.
    for (int i = 0; i < 500 && ! done(); ++i)
        HeadlessInstance::runMessageLoop (10);

    return done();
}
