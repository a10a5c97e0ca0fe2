#pragma once

// Test-side access to a driver through its interface table only. Each LoadFreshDriver
// loads a private copy of a driver bundle's executable, so every test gets a driver with
// untouched globals in the same process.

#include "FakeHost.h"

#include <CoreAudio/AudioServerPlugIn.h>

#include <string>
#include <vector>

// Paths of the built driver executables (compile definitions).
const char* SendDriverExecutable();
const char* ReturnDriverExecutable();

// Switches the process to the virtual clock once; returns its start time.
UInt64 EnsureVirtualClock();

using DriverFactory = void* (*) (CFAllocatorRef, CFUUIDRef);
DriverFactory LoadFreshFactory (const char* executablePath);
AudioServerPlugInDriverRef LoadFreshDriver (const char* executablePath);

constexpr UInt64 kTicksPerSecond = 1000000000ull;

inline AudioObjectPropertyAddress Address (AudioObjectPropertySelector selector,
                                           AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal)
{
    return { selector, scope, kAudioObjectPropertyElementMain };
}

inline constexpr AudioObjectPropertySelector kAddDevice = CA_FOURCC ("vtAd");
inline constexpr AudioObjectPropertySelector kRemoveDevice = CA_FOURCC ("vtRm");

class DriverClient
{
public:
    explicit DriverClient (AudioServerPlugInDriverRef driver) : ref (driver) {}

    AudioServerPlugInDriverRef ref;
    const AudioServerPlugInDriverInterface& api() const { return **ref; }

    bool has (AudioObjectID object, AudioObjectPropertySelector selector,
              AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) const;
    OSStatus get (AudioObjectID object, AudioObjectPropertySelector selector, AudioObjectPropertyScope scope,
                  void* data, UInt32 size, UInt32* outSize, UInt32 qualifierSize = 0,
                  const void* qualifier = nullptr) const;
    OSStatus set (AudioObjectID object, AudioObjectPropertySelector selector, const void* data, UInt32 size,
                  AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) const;

    // Values read with a buffer of exactly the reported size; a failed read fails the test.
    UInt32 u32 (AudioObjectID object, AudioObjectPropertySelector selector,
                AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) const;
    Float64 f64 (AudioObjectID object, AudioObjectPropertySelector selector) const;
    std::string string (AudioObjectID object, AudioObjectPropertySelector selector) const;
    std::vector<UInt32> list (AudioObjectID object, AudioObjectPropertySelector selector,
                              AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) const;
    std::vector<AudioObjectID> devices() const { return list (kAudioObjectPlugInObject, kAudioPlugInPropertyDeviceList); }
    AudioObjectID deviceForUID (const char* uid) const;

    OSStatus setString (AudioObjectID object, AudioObjectPropertySelector selector, const char* value) const;
    OSStatus addDevice (const char* value) const { return setString (kAudioObjectPlugInObject, kAddDevice, value); }
    OSStatus removeDevice (const char* uid) const { return setString (kAudioObjectPlugInObject, kRemoveDevice, uid); }
    OSStatus setRate (AudioObjectID device, Float64 rate) const
    {
        return set (device, kAudioDevicePropertyNominalSampleRate, &rate, sizeof (rate));
    }

    // One I/O operation on the device's own stream of that direction.
    OSStatus writeMix (AudioObjectID device, const float* frames, UInt32 count, Float64 sampleTime) const;
    OSStatus readInput (AudioObjectID device, float* frames, UInt32 count, Float64 sampleTime) const;
    OSStatus doIO (AudioObjectID device, AudioObjectID stream, UInt32 operation, void* buffer, UInt32 count,
                   Float64 sampleTime) const;
};

// A freshly loaded and initialised driver with its host.
struct DriverUnderTest
{
    FakeHost& host;
    DriverClient driver;
    OSStatus initStatus;
};
DriverUnderTest StartDriver (const char* executablePath = SendDriverExecutable());
DriverUnderTest StartDriver (FakeHost& host, const char* executablePath = SendDriverExecutable());
