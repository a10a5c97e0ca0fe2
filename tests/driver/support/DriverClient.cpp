/*
 * Loads each driver from a private temporary copy of its executable and starts it against a fake
 * host on the virtual clock. DriverClient then reaches the driver only through its interface
 * table, building a main-element address from selector and scope and passing client process ID 0.
 * The typed readers check status and written size as non-fatal expectations, so a failed read
 * still returns a value while the test is marked failed.
 */
#include "DriverClient.h"

#include <platform/VirtualClock.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

const char* SendDriverExecutable()
{
    return VANTREL_SEND_DRIVER_EXECUTABLE;
}

const char* ReturnDriverExecutable()
{
    return VANTREL_RETURN_DRIVER_EXECUTABLE;
}

UInt64 EnsureVirtualClock()
{
    // 1000 seconds in ticks: 1000 × 1000000000 = 10^12.
    constexpr UInt64 start = 1000 * kTicksPerSecond;
    // A function-local static runs its initialiser once, even with concurrent callers, so only the
    // first call enables the clock and every call returns the same start.
    static const bool enabled = [] {
        VirtualClock_Enable (start);
        return true;
    }();
    (void) enabled;
    return start;
}

// dlopen hands back the same library for the same file, so each load goes through a copy
// of its own; the copy is unlinked once mapped. Drivers are never unloaded.
DriverFactory LoadFreshFactory (const char* executablePath)
{
    // The process ID and counter give every copy its own name, within this process and across test
    // processes sharing the temporary directory.
    static std::atomic<int> counter { 0 };
    namespace fs = std::filesystem;
    const fs::path copy = fs::temp_directory_path()
                          / ("vantrel-driver-" + std::to_string (getpid()) + "-" + std::to_string (counter++) + ".so");
    fs::copy_file (executablePath, copy, fs::copy_options::overwrite_existing);
    // RTLD_LOCAL keeps one copy's symbols from satisfying another copy's lookups; RTLD_NOW
    // resolves everything at load, so an unresolvable symbol fails here.
    void* handle = dlopen (copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The mapping stays valid once the name is removed, and removing before the null check also
    // cleans up after a failed load.
    fs::remove (copy);
    if (handle == nullptr)
    {
        // ADD_FAILURE marks the test failed but continues, so callers get null and must handle it.
        ADD_FAILURE() << "dlopen failed: " << dlerror();
        return nullptr;
    }
    auto factory = reinterpret_cast<DriverFactory> (dlsym (handle, "VantrelDriver_Create"));
    if (factory == nullptr)
        ADD_FAILURE() << "no VantrelDriver_Create";
    return factory;
}

AudioServerPlugInDriverRef LoadFreshDriver (const char* executablePath)
{
    DriverFactory factory = LoadFreshFactory (executablePath);
    if (factory == nullptr)
        return nullptr;
    // A null factory was already reported and gives a null driver.
    return static_cast<AudioServerPlugInDriverRef> (factory (nullptr, kAudioServerPlugInTypeUUID));
}

DriverUnderTest StartDriver (const char* executablePath)
{
    // The host comes from FakeHost::make and is never destroyed, so the driver may keep calling
    // it.
    return StartDriver (FakeHost::make(), executablePath);
}

DriverUnderTest StartDriver (FakeHost& host, const char* executablePath)
{
    EnsureVirtualClock();
    AudioServerPlugInDriverRef ref = LoadFreshDriver (executablePath);
    const OSStatus status = (*ref)->Initialize (ref, host.ref());
    // Initialize's status is returned, not checked, so each test decides how a failed start is
    // treated.
    return { host, DriverClient (ref), status };
}

bool DriverClient::has (AudioObjectID object, AudioObjectPropertySelector selector,
                        AudioObjectPropertyScope scope) const
{
    const auto address = Address (selector, scope);
    return api().HasProperty (ref, object, 0, &address);
}

OSStatus DriverClient::get (AudioObjectID object, AudioObjectPropertySelector selector,
                            AudioObjectPropertyScope scope, void* data, UInt32 size, UInt32* outSize,
                            UInt32 qualifierSize, const void* qualifier) const
{
    const auto address = Address (selector, scope);
    return api().GetPropertyData (ref, object, 0, &address, qualifierSize, qualifier, size, outSize, data);
}

OSStatus DriverClient::set (AudioObjectID object, AudioObjectPropertySelector selector, const void* data,
                            UInt32 size, AudioObjectPropertyScope scope) const
{
    const auto address = Address (selector, scope);
    return api().SetPropertyData (ref, object, 0, &address, 0, nullptr, size, data);
}

UInt32 DriverClient::u32 (AudioObjectID object, AudioObjectPropertySelector selector,
                          AudioObjectPropertyScope scope) const
{
    // The prefill makes an unwritten value stand out from a written zero.
    UInt32 value = 0xDEADBEEF, outSize = 0;
    EXPECT_EQ (get (object, selector, scope, &value, sizeof (value), &outSize), 0);
    EXPECT_EQ (outSize, sizeof (value));
    return value;
}

Float64 DriverClient::f64 (AudioObjectID object, AudioObjectPropertySelector selector) const
{
    Float64 value = -1.0;
    UInt32 outSize = 0;
    EXPECT_EQ (get (object, selector, kAudioObjectPropertyScopeGlobal, &value, sizeof (value), &outSize), 0);
    EXPECT_EQ (outSize, sizeof (value));
    return value;
}

std::string DriverClient::string (AudioObjectID object, AudioObjectPropertySelector selector) const
{
    CFStringRef value = nullptr;
    UInt32 outSize = 0;
    EXPECT_EQ (get (object, selector, kAudioObjectPropertyScopeGlobal, &value, sizeof (value), &outSize), 0);
    EXPECT_EQ (outSize, sizeof (value));
    // The caller owns the returned string: it is converted, then released; a null result reads as
    // "<null>".
    std::string text = ToStdString (value);
    if (value != nullptr)
        CFRelease (value);
    return text;
}

std::vector<UInt32> DriverClient::list (AudioObjectID object, AudioObjectPropertySelector selector,
                                        AudioObjectPropertyScope scope) const
{
    const auto address = Address (selector, scope);
    UInt32 size = 0;
    EXPECT_EQ (api().GetPropertyDataSize (ref, object, 0, &address, 0, nullptr, &size), 0);
    // One spare element keeps the buffer non-empty for an empty list. With 8 bytes reported, 3
    // elements are made and the vector is cut to 8 / 4 = 2 after the read.
    std::vector<UInt32> values (size / sizeof (UInt32) + 1, 0xDEADBEEF);
    UInt32 outSize = 0;
    EXPECT_EQ (get (object, selector, scope, values.data(), size, &outSize), 0);
    EXPECT_EQ (outSize, size);
    values.resize (outSize / sizeof (UInt32));
    return values;
}

AudioObjectID DriverClient::deviceForUID (const char* uid) const
{
    CFStringRef qualifier = CFStringCreateWithCString (nullptr, uid, kCFStringEncodingUTF8);
    AudioObjectID device = 0xDEADBEEF;
    UInt32 outSize = 0;
    // The qualifier is the CFStringRef itself, passed by address with the size of a pointer.
    EXPECT_EQ (get (kAudioObjectPlugInObject, kAudioPlugInPropertyTranslateUIDToDevice,
                    kAudioObjectPropertyScopeGlobal, &device, sizeof (device), &outSize, sizeof (qualifier),
                    &qualifier),
               0);
    CFRelease (qualifier);
    return device;
}

OSStatus DriverClient::setString (AudioObjectID object, AudioObjectPropertySelector selector,
                                  const char* value) const
{
    CFStringRef string = CFStringCreateWithCString (nullptr, value, kCFStringEncodingUTF8);
    // The string is released right after the call, so the driver must retain it to keep it.
    const OSStatus status = set (object, selector, &string, sizeof (string));
    CFRelease (string);
    return status;
}

OSStatus DriverClient::doIO (AudioObjectID device, AudioObjectID stream, UInt32 operation, void* buffer,
                             UInt32 count, Float64 sampleTime) const
{
    // Only the nominal buffer size and the two sample times are set; every other cycle field stays
    // zero.
    AudioServerPlugInIOCycleInfo cycle {};
    cycle.mNominalIOBufferFrameSize = count;
    cycle.mInputTime.mSampleTime = sampleTime;
    cycle.mOutputTime.mSampleTime = sampleTime;
    return api().DoIOOperation (ref, device, stream, 0, operation, count, &cycle, buffer, nullptr);
}

OSStatus DriverClient::writeMix (AudioObjectID device, const float* frames, UInt32 count, Float64 sampleTime) const
{
    const auto streams = list (device, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput);
    // The first output stream is used, or stream 0 when there is none; const_cast only fits doIO's
    // mutable buffer parameter.
    return doIO (device, streams.empty() ? 0 : streams[0], kAudioServerPlugInIOOperationWriteMix,
                 const_cast<float*> (frames), count, sampleTime);
}

OSStatus DriverClient::readInput (AudioObjectID device, float* frames, UInt32 count, Float64 sampleTime) const
{
    const auto streams = list (device, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput);
    return doIO (device, streams.empty() ? 0 : streams[0], kAudioServerPlugInIOOperationReadInput, frames, count,
                 sampleTime);
}
