#pragma once

// A scriptable stand-in for Core Audio's hardware client interface, linked instead of the
// simulated server into the bridge's unit tests. It lets a test make each call the bridge
// depends on fail or answer oddly, and records every request the bridge makes.

#include <CoreAudio/AudioHardware.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct FakeDevice
{
    AudioObjectID id = 0;
    std::string uid;
    bool alive = true;
    double nominalRate = 48000;
    bool rateReadFails = false;
    bool applyRateRequests = false; // the device takes a requested rate at once
    std::vector<AudioValueRange> ranges { { 44100, 44100 }, { 48000, 48000 }, { 88200, 88200 }, { 96000, 96000 } };
    bool rangesReadFails = false;   // the read fills the buffer, then reports an error
    UInt32 streamUsageSize = 20;    // 'suse' size: the record with room for two streams
    UInt32 streamsReported = 2;     // mNumberStreams as the read fills it in
};

struct FakeStreamUsageWrite
{
    AudioObjectID device;
    AudioObjectPropertyScope scope;
    void* ioProc;
    std::vector<UInt32> isOn;
};

struct FakeHal
{
    static FakeHal& get();

    void reset();

    FakeDevice& addDevice (const std::string& uid);  // call under no lock; returns the new record
    FakeDevice* device (const std::string& uid);     // caller holds `mutex` or no other thread runs
    FakeDevice* device (AudioObjectID id);

    std::recursive_mutex mutex;

    // The driver's plug-in object, found by bundle identifier; 0 when no driver is loaded.
    AudioObjectID plugInId = 7;
    std::string driverBundleId;
    bool hasAddProperty = true;
    bool hasRemoveProperty = true;
    OSStatus addStatus = kAudioHardwareNoError;
    bool addCreatesDevice = false; // an accepted vtAd publishes a device with its UID

    std::vector<FakeDevice> devices;
    AudioObjectID nextId = 40;

    bool createIoProcFails = false;
    bool startFails = false;

    // Records, in call order.
    std::vector<std::string> requests; // "vtAd <value>" or "vtRm <value>"
    std::vector<double> rateRequests;
    std::vector<std::string> ioCalls;  // "create", "start", "stop", "destroy", each with the device id
    std::vector<FakeStreamUsageWrite> streamUsageWrites;
    void* lastClientData = nullptr;

    // Runs (without the fake's lock) whenever a device is looked up by UID.
    std::function<void()> onDeviceLookup;
};
