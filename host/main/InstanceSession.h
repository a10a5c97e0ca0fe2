// One plug-in instance of the linked flavour in the headless host, as a direction job drives it:
// opened with a name, channels, rate and block size; brought up until its bridge runs the
// device; rendered block by block; closed. Compiled into each direction job with its flavour.
#pragma once

#include "Timeline.h"

#include "bridge/DeviceBridge.h"
#include "plugin_host/HeadlessInstance.h"
#include "processor/VantrelProcessor.h"

#include <memory>
#include <string>

class DeviceClient;

class InstanceSession
{
public:
    InstanceSession(const std::string& name, int channels, double hostRate, int blockFrames);
    ~InstanceSession();

    VantrelProcessor& processor() const { return *vantrel; }
    std::shared_ptr<DeviceBridge> bridge() const { return vantrel->activeBridge.load(); }
    DriftFifo& fifo() const { return vantrel->client.fifo; }

    // The bridge's tick, for the virtual clock (on the real clock its own timer runs it).
    void housekeeping() const { bridge()->housekeeping(); }

    // Lets time run until the bridge runs its device, reporting each change of its status; the
    // device's ID then, or 0 when it did not come up in time.
    AudioObjectID bringUp(Timeline& timeline);

    // Another client of the device wants it at `rate`: when the bridge has moved it to the host's
    // rate, that client sets it back, and the bridge, having asked once, follows. True once the
    // device and the bridge both run at `rate`.
    bool settleDeviceRate(DeviceClient& otherClient, double rate, Timeline& timeline);

    bool render(juce::AudioBuffer<float>& buffer) { return instance->render(buffer); }

    // Opens the plug-in's window as a host opens its view; with `show`, also on the display when
    // WindowDisplay connected the framework to one. Pictures are drawn off screen either way.
    void openWindow(bool show);

    // The window's tick, for the virtual clock (on the real clock its own timer runs it); nothing
    // while no window is open.
    void windowTick();

    // Writes the window's picture as PNG; true when written. A window that the job does not tick
    // (its own timer counts real time) is brought up to date first.
    bool writeWindowPicture(const std::string& path, const char* what);

    // Uninitializes and closes the instance; a named bridge asks the driver to remove its device.
    void close();

    static const char* statusText(int32_t status);

private:
    std::unique_ptr<HeadlessInstance> instance;
    VantrelProcessor* vantrel = nullptr;
    bool windowTickedByJob = false;
};
