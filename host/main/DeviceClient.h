// A second application's hold on a virtual device, through the hardware interface only: its
// rate, and one I/O callback that uses a single direction (the other direction's streams are
// switched off for it, as an application that only records or only plays would do).
#pragma once

#include <CoreAudio/AudioHardware.h>

#include <string>

class DeviceClient
{
public:
    explicit DeviceClient(AudioObjectID deviceId) : device(deviceId) {}
    ~DeviceClient() { stop(); }

    DeviceClient(const DeviceClient&) = delete;
    DeviceClient& operator=(const DeviceClient&) = delete;

    AudioObjectID id() const { return device; }

    // The nominal rate; 0 when it cannot be read.
    double nominalRate() const;
    // Asks for a rate; the device applies it later, through the audio server.
    bool requestNominalRate(double rate);
    // Whether one of the device's available rate ranges holds `rate` within 0.5 Hz, as a bridge
    // that follows its host's rate judges it.
    bool offersRate(double rate) const;

    // Creates and starts the callback; input true for a recorder, false for a player.
    bool start(AudioDeviceIOProc proc, void* clientData, bool input);
    // Stops and destroys the callback; once this returns it is not called again.
    void stop();

private:
    AudioObjectID device;
    AudioDeviceIOProcID procId = nullptr;
};
