// An in-process driver for testing the server: one plug-in object (1) and one device (2, input
// stream 3, output stream 4), as every driver numbers them, so two fakes collide on every ID.
// It records what the server passes it. Its clock is a fixed line anchored at StartIO; its input
// is a ramp (frame value = sample time + channel / 10), and it remembers every WriteMix.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

struct FakeDriver
{
    explicit FakeDriver(std::string deviceUID, UInt32 channels = 2);
    ~FakeDriver();

    AudioServerPlugInDriverRef ref() { return reinterpret_cast<AudioServerPlugInDriverRef>(&interface); }

    // Removes the device and tells the server, as a driver does when a device goes away.
    void removeDevice();

    static constexpr AudioObjectID kDevice = 2, kInputStream = 3, kOutputStream = 4;
    static constexpr AudioObjectPropertySelector kCustomString = 0x666b5374; // 'fkSt'

    AudioServerPlugInDriverInterface* interface; // first: its address is the driver reference
    AudioServerPlugInDriverInterface table;
    AudioServerPlugInHostRef host = nullptr;

    std::string uid;
    CFStringRef name;
    UInt32 channels;
    std::atomic<bool> alive { true };
    std::atomic<double> rate { 48000.0 };
    std::atomic<UInt64> anchor { 0 };

    std::atomic<int> startCount { 0 }, stopCount { 0 }, performCount { 0 }, readCount { 0 };
    std::atomic<AudioObjectID> lastObjectID { 0 };

    // What the custom string property received during the call: the pointer, its text, and its
    // retain count (1 means nobody else holds it).
    const void* customPointer = nullptr;
    std::string customText;
    CFIndex customRetainCount = 0;

    struct Write
    {
        Float64 sampleTime;
        std::vector<float> frames;
    };
    std::mutex writesMutex;
    std::vector<Write> writes;
};
