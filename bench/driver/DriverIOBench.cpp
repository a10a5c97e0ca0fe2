// AS_DoIOOperation ReadInput and WriteMix against a plain memcpy of the same bytes into a
// ring of the same size, at 512 and 4096 frames and 2, 24 and 64 channels. The virtual
// clock stands still, so the named devices' leases never run out during a run.

#include <CoreAudio/AudioServerPlugIn.h>
#include <platform/VirtualClock.h>

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Frames in the reference ring of BM_Memcpy, which wraps its write position modulo this value.
// With 4096 frames per copy the positions run 0, 4096, 8192, 12288 and back to 0. Because 16384 is
// a multiple of both 512 and 4096, no copy runs past the end of the ring.
constexpr UInt32 kRingFrames = 16384;

// Host callbacks the driver can reach during Initialize and device creation. Each one reports
// success and does nothing, so set-up runs with no server behind it.
OSStatus PropertiesChanged (AudioServerPlugInHostRef, AudioObjectID, UInt32, const AudioObjectPropertyAddress*)
{
    return 0;
}
OSStatus CopyFromStorage (AudioServerPlugInHostRef, CFStringRef, CFPropertyListRef* out)
{
    *out = nullptr;
    // Storage lookups hand back null with an unknown-property status, as if no key had ever been
    // stored.
    return kAudioHardwareUnknownPropertyError;
}
OSStatus WriteToStorage (AudioServerPlugInHostRef, CFStringRef, CFPropertyListRef)
{
    return 0;
}
OSStatus DeleteFromStorage (AudioServerPlugInHostRef, CFStringRef)
{
    return 0;
}
OSStatus RequestChange (AudioServerPlugInHostRef, AudioObjectID, UInt64, void*)
{
    return 0;
}
// Fields follow the order of the host interface: properties changed, copy, write and delete in
// storage, then request a configuration change.
const AudioServerPlugInHostInterface kHost = { PropertiesChanged, CopyFromStorage, WriteToStorage, DeleteFromStorage,
                                              RequestChange };

// Loads the driver executable, initializes it against the dummy host and adds two named devices.
// It is built once through TheDriver, so every benchmark shares the same driver and devices.
struct Driver
{
    AudioServerPlugInDriverRef ref = nullptr;
    AudioObjectID deviceFor2 = 0, deviceFor64 = 0;

    Driver()
    {
        // The virtual clock is turned on before the driver is loaded, so every time read the
        // driver makes, during set-up and during the runs, sees this clock.
        VirtualClock_Enable (1000000000000ull);
        // RTLD_NOW resolves all symbols at load time, so a missing dependency fails here and is
        // reported through dlerror rather than partway through a run.
        void* handle = dlopen (VANTREL_SEND_DRIVER_EXECUTABLE, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            fail (dlerror());
        using Factory = void* (*) (CFAllocatorRef, CFUUIDRef);
        auto factory = reinterpret_cast<Factory> (dlsym (handle, "VantrelDriver_Create"));
        // The factory is called with the plug-in type UUID, and its result is taken as the driver
        // interface reference for every later call.
        ref = static_cast<AudioServerPlugInDriverRef> (factory (nullptr, kAudioServerPlugInTypeUUID));
        if ((*ref)->Initialize (ref, &kHost) != 0)
            fail ("Initialize");
        deviceFor2 = addDevice ("bench-2\tBench 2\t2", "bench-2");
        deviceFor64 = addDevice ("bench-64\tBench 64\t64", "bench-64");
    }

    // Any set-up failure ends the process with status 1, since no benchmark can run without the
    // driver.
    static void fail (const char* what)
    {
        std::fprintf (stderr, "driver set-up failed: %s\n", what);
        std::exit (1);
    }

    // Creates a named device by setting the plug-in's 'vtAd' property to a tab-separated request
    // string, then looks the device up by its UID. The last field of each request here matches the
    // channel count that deviceWith maps to that device, for example 64 for bench-64.
    AudioObjectID addDevice (const char* value, const char* uid)
    {
        CFStringRef request = CFStringCreateWithCString (nullptr, value, kCFStringEncodingUTF8);
        const AudioObjectPropertyAddress add = { CA_FOURCC ("vtAd"), kAudioObjectPropertyScopeGlobal, 0 };
        // The property data is the CFStringRef itself, hence sizeof (request) and &request. The
        // string is released once the call has returned.
        if ((*ref)->SetPropertyData (ref, kAudioObjectPlugInObject, 0, &add, 0, nullptr, sizeof (request), &request)
            != 0)
            fail (value);
        CFRelease (request);

        CFStringRef qualifier = CFStringCreateWithCString (nullptr, uid, kCFStringEncodingUTF8);
        const AudioObjectPropertyAddress translate = { kAudioPlugInPropertyTranslateUIDToDevice,
                                                       kAudioObjectPropertyScopeGlobal, 0 };
        AudioObjectID device = 0;
        UInt32 size = 0;
        (*ref)->GetPropertyData (ref, kAudioObjectPlugInObject, 0, &translate, sizeof (qualifier), &qualifier,
                                 sizeof (device), &size, &device);
        CFRelease (qualifier);
        return device;
    }

    AudioObjectID deviceWith (UInt32 channels) const
    {
        // Channel counts 2 and 64 pick the named devices. Any other count, such as 24 in Sizes,
        // falls through to object ID 2.
        return channels == 2 ? deviceFor2 : channels == 64 ? deviceFor64 : 2; // the default device has 24
    }
};

Driver& TheDriver()
{
    static Driver driver;
    return driver;
}

// Times one DoIOOperation per iteration on the device that matches the channel argument. The
// stream ID is the device ID plus 1 for ReadInput or plus 2 for WriteMix; for device 2 that gives
// stream 3 or 4.
void RunIO (benchmark::State& state, UInt32 operation)
{
    Driver& driver = TheDriver();
    const auto frames = static_cast<UInt32> (state.range (0));
    const auto channels = static_cast<UInt32> (state.range (1));
    const AudioObjectID device = driver.deviceWith (channels);
    const AudioObjectID stream = device + (operation == kAudioServerPlugInIOOperationReadInput ? 1 : 2);
    // Holds frames times channels interleaved floats, for example 4096 times 64, which is 262144
    // floats or 1 MiB.
    std::vector<float> buffer (size_t (frames) * channels, 0.25f);
    AudioServerPlugInIOCycleInfo cycle {};
    Float64 sampleTime = 0;
    for (auto _ : state)
    {
        // Both sample times advance by frames on each iteration, so successive calls reach
        // successive positions rather than the same frames every time.
        cycle.mInputTime.mSampleTime = sampleTime;
        cycle.mOutputTime.mSampleTime = sampleTime;
        (*driver.ref)->DoIOOperation (driver.ref, device, stream, 0, operation, frames, &cycle, buffer.data(), nullptr);
        benchmark::DoNotOptimize (buffer.data());
        benchmark::ClobberMemory();
        sampleTime += frames;
    }
    // The product is taken in int64 because of the iteration count. At 4096 frames and 64 channels
    // each call counts 1 MiB.
    state.SetBytesProcessed (int64_t (state.iterations()) * frames * channels * int64_t (sizeof (float)));
}

void BM_WriteMix (benchmark::State& state)
{
    RunIO (state, kAudioServerPlugInIOOperationWriteMix);
}

void BM_ReadInput (benchmark::State& state)
{
    RunIO (state, kAudioServerPlugInIOOperationReadInput);
}

// The same bytes copied into a ring of the same size at the same advancing positions.
void BM_Memcpy (benchmark::State& state)
{
    const auto frames = static_cast<size_t> (state.range (0));
    const auto channels = static_cast<size_t> (state.range (1));
    // The ring holds kRingFrames times channels floats, and position counts frames, not floats.
    std::vector<float> ring (kRingFrames * channels, 0.0f);
    std::vector<float> buffer (frames * channels, 0.25f);
    size_t position = 0;
    for (auto _ : state)
    {
        // The float offset is position times channels. Since kRingFrames is a multiple of frames,
        // a copy never crosses the end of the ring.
        std::memcpy (ring.data() + position * channels, buffer.data(), frames * channels * sizeof (float));
        benchmark::ClobberMemory();
        position = (position + frames) % kRingFrames;
    }
    state.SetBytesProcessed (int64_t (state.iterations()) * int64_t (frames * channels * sizeof (float)));
}

// Registers six shapes: 512 and 4096 frames, each with 2, 24 and 64 channels.
void Sizes (benchmark::internal::Benchmark* b)
{
    for (int64_t frames : { 512, 4096 })
        for (int64_t channels : { 2, 24, 64 })
            b->Args ({ frames, channels });
    b->ArgNames ({ "frames", "channels" });
}
} // namespace

// All three benchmarks run over the same six shapes, so each driver result has a memcpy of the
// same byte count beside it.
BENCHMARK (BM_Memcpy)->Apply (Sizes);
BENCHMARK (BM_WriteMix)->Apply (Sizes);
BENCHMARK (BM_ReadInput)->Apply (Sizes);

BENCHMARK_MAIN();
