#pragma once

#include "plugin_host/DeviceLookup.h"
#include "plugin_host/HeadlessInstance.h"
#include "processor/VantrelProcessor.h"

#include <CoreAudio/AudioHardware.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The test thread is the message thread: the environment creates the message manager on it
// and loads the flavour's driver bundle into the simulated audio server. Nothing pumps the
// message loop unless a test does, so a bridge ticks only when a test asks it to.

inline VantrelProcessor& vantrel (HeadlessInstance& instance)
{
    return dynamic_cast<VantrelProcessor&> (instance.getProcessor());
}

/** An instance prepared as a host would prepare it: layout, rate, slice size, Initialize. */
std::unique_ptr<HeadlessInstance> preparedInstance (int channels, double sampleRate = 48000.0, int maxFrames = 512);

/** How often the client is in the bridge's list (read under the bridge's lock). */
int registrations (DeviceBridge& bridge, const BridgeClient& client);

/** The bridge the instance is active on, as the window would read it. */
inline std::shared_ptr<DeviceBridge> activeBridgeOf (HeadlessInstance& instance)
{
    return vantrel (instance).activeBridge.load();
}

/** Pumps the message loop in short slices until done() holds or about five seconds passed. */
bool pumpUntil (const std::function<bool()>& done);
