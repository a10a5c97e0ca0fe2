// End to end through the real driver bundles: audio one client writes to a device's output comes
// back bit-exact on its input to another client at the same sample times, also after a rate
// change; a named device that is removed or expires stops its clients cleanly.
#include "ServerTestSupport.h"

#include <mach/mach_time.h>
#include <platform/AudioServer.h>
#include <platform/VirtualClock.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{

// The two selectors are set as string properties on the send plug-in: namedDevice sets kAdd with a
// "uid\tname\t2" line and then finds the new device by its UID, and the tests set kRemove with the
// bare UID to take the device away again.
constexpr AudioObjectPropertySelector kAdd = CAFourCharCode("vtAd");
constexpr AudioObjectPropertySelector kRemove = CAFourCharCode("vtRm");
constexpr UInt32 kChannels = 2;
// 65536 frames is well above the 40 × 512 = 20480 sample times one runAndCheck covers, so every
// time it checks falls inside the Recording vectors.
constexpr size_t kFrames = 1 << 16;

// The value depends on sample time and channel alone, so writer and the checks agree without
// sharing any state. The integer part lies in −500..500, and dividing it by 512 is exact in float,
// which lets ASSERT_EQ compare bit for bit. For t = 1024 on channel 0: 7168 % 1001 = 161, then 161
// − 500 = −339, and −339/512 = −0.662109375.
float signal(size_t t, UInt32 channel)
{
    return float(int((t * 7 + channel * 13) % 1001) - 500) / 512.0f;
}

// Writes signal(t) at every output sample time t.
OSStatus writer(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                AudioBufferList* out, const AudioTimeStamp* outTime, void* calls)
{
    // Counts calls through the int the IOProc was created with, which is the test's writes.
    ++*static_cast<int*>(calls);
    auto* samples = static_cast<float*>(out->mBuffers[0].mData);
    // The frame count comes from the single interleaved buffer's byte size at 8 bytes per frame
    // (two float channels), so 4096 bytes give 512 frames.
    const UInt32 frames = out->mBuffers[0].mDataByteSize / UInt32(sizeof(float) * kChannels);
    for (UInt32 i = 0; i < frames; ++i)
        for (UInt32 c = 0; c < kChannels; ++c)
            samples[i * kChannels + c] = signal(size_t(outTime->mSampleTime) + i, c);
    return 0;
}

// Filled by reader during one run. samples is interleaved like the device buffer, seen marks which
// sample times arrived, and calls counts invocations; assigning a fresh Recording clears all
// three.
struct Recording
{
    std::vector<float> samples = std::vector<float>(kFrames * kChannels, 0.0f);
    std::vector<bool> seen = std::vector<bool>(kFrames, false);
    int calls = 0;
};

// Keeps what the input holds at every input sample time.
OSStatus reader(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp* inTime,
                AudioBufferList*, const AudioTimeStamp*, void* data)
{
    auto& r = *static_cast<Recording*>(data);
    ++r.calls;
    const auto* samples = static_cast<const float*>(in->mBuffers[0].mData);
    const UInt32 frames = in->mBuffers[0].mDataByteSize / UInt32(sizeof(float) * kChannels);
    for (UInt32 i = 0; i < frames; ++i)
    {
        const size_t t = size_t(inTime->mSampleTime) + i;
        // Sample times at or past kFrames are dropped, so indexing never leaves the vectors.
        if (t >= kFrames)
            continue;
        r.seen[t] = true;
        for (UInt32 c = 0; c < kChannels; ++c)
            r.samples[t * kChannels + c] = samples[i * kChannels + c];
    }
    return 0;
}

OSStatus setString(AudioObjectID object, AudioObjectPropertySelector selector, const char* value)
{
    // The property data is the CFStringRef itself, so the size passed is that of a pointer. The
    // string is released right after the call, so anything the receiver keeps has to be its own
    // reference.
    CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, value, kCFStringEncodingUTF8);
    const auto address = globalAddress(selector);
    const OSStatus status = AudioObjectSetPropertyData(object, &address, 0, nullptr, sizeof string, &string);
    CFRelease(string);
    return status;
}

void switchOff(AudioObjectID device, AudioDeviceIOProcID id, AudioObjectPropertyScope scope)
{
    // mNumberStreams is 1 and the zero-initialised on flag stays false, so setting this turns the
    // IOProc's only stream off in the given scope.
    AudioHardwareIOProcStreamUsage usage {};
    usage.mIOProc = reinterpret_cast<void*>(id);
    usage.mNumberStreams = 1;
    const auto address = globalAddress(kAudioDevicePropertyIOProcStreamUsage, scope);
    ASSERT_EQ(AudioObjectSetPropertyData(device, &address, 0, nullptr, sizeof usage, &usage), 0);
}

class Loopback : public ::testing::Test
{
protected:
    // The drivers read the clock when they start their lease sweep: the virtual clock is on
    // before they load and stays on.
    static void SetUpTestSuite()
    {
        // sendPlugIn is static, so a repeated set-up in the same process returns early instead of
        // loading the bundles twice.
        if (sendPlugIn != 0)
            return;
        VirtualClock_Enable(1'000'000'000);
        ASSERT_EQ(AudioServer_LoadDriverBundle(VANTREL_SEND_DRIVER_BUNDLE, &sendPlugIn), 0);
        ASSERT_EQ(AudioServer_LoadDriverBundle(VANTREL_RETURN_DRIVER_BUNDLE, &returnPlugIn), 0);
    }

    void TearDown() override
    {
        // Stopping all IO and draining the dispatch queue keeps work started by one test from
        // running into the next.
        AudioServer_StopAllIO();
        Dispatch_WaitIdle();
    }

    // Adds a device through the send plug-in and returns its ID looked up by UID, or 0 if none was
    // published. It uses EXPECT because an ASSERT cannot return from a function that yields a
    // value.
    static AudioObjectID namedDevice(const char* uid, const char* name)
    {
        const std::string value = std::string(uid) + "\t" + name + "\t2";
        EXPECT_EQ(setString(sendPlugIn, kAdd, value.c_str()), 0);
        return translate(kAudioHardwarePropertyTranslateUIDToDevice, uid);
    }

    // Set once by SetUpTestSuite; 0 means the bundles are not loaded yet.
    static inline AudioObjectID sendPlugIn = 0, returnPlugIn = 0;
};

TEST_F(Loopback, BothDriversPublishTheirDefaultDevices)
{
    // The default devices are looked up by their fixed UIDs.
    const AudioObjectID send = translate(kAudioHardwarePropertyTranslateUIDToDevice, "Vantrel_Send_UID");
    const AudioObjectID ret = translate(kAudioHardwarePropertyTranslateUIDToDevice, "Vantrel_Return_UID");
    ASSERT_NE(send, 0u);
    ASSERT_NE(ret, 0u);
    EXPECT_NE(send, ret);
    // The send driver's bundle ID must translate to the plug-in ID that loading it returned.
    EXPECT_EQ(translate(kAudioHardwarePropertyTranslateBundleIDToPlugIn, "com.harrowind.vantrel.driver.send"),
              sendPlugIn);
    AudioObjectID owner = 0;
    ASSERT_EQ(getValue(ret, kAudioObjectPropertyOwner, owner), 0);
    EXPECT_EQ(owner, returnPlugIn);
    CFStringRef name = nullptr;
    ASSERT_EQ(getValue(ret, kAudioObjectPropertyName, name), 0);
    EXPECT_EQ(text(name), "Vantrel Return");
    CFRelease(name);
}

TEST_F(Loopback, AudioComesBackBitExactAtTheSameSampleTimesAcrossARateChange)
{
    const AudioObjectID device = namedDevice("P2_Loop", "Loop");
    ASSERT_NE(device, 0u);

    int writes = 0;
    Recording recording;
    AudioDeviceIOProcID writeID = nullptr, readID = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(device, writer, &writes, &writeID), 0);
    ASSERT_EQ(AudioDeviceCreateIOProcID(device, reader, &recording, &readID), 0);
    // Each IOProc runs in one direction only: the writer's input and the reader's output are
    // switched off, so the one device carries audio from writer to reader.
    switchOff(device, writeID, kAudioObjectPropertyScopeInput);
    switchOff(device, readID, kAudioObjectPropertyScopeOutput);

    auto runAndCheck = [&](Float64 rate) {
        Float64 current = 0;
        ASSERT_EQ(getValue(device, kAudioDevicePropertyNominalSampleRate, current), 0);
        ASSERT_EQ(current, rate);
        // A fresh Recording for each run means the checks after the rate change see only samples
        // delivered at the new rate.
        recording = Recording();
        const UInt64 before = mach_absolute_time();
        ASSERT_EQ(AudioServer_RunCycles(device, 40), 0);
        // Treats mach time as nanoseconds. Forty cycles of 512 frames at 48000 Hz take 20480/48000
        // s ≈ 426,666,667 ns, give or take one cycle (≈ 10,666,667 ns); at 96000 Hz both figures
        // halve.
        EXPECT_NEAR(Float64(mach_absolute_time() - before), 40 * 512 * 1e9 / rate, 1e9 / rate * 512);

        // The writer starts one cycle's buffer ahead: its first frame is at sample time 1024.
        size_t checked = 0;
        // Any delivered time below 1024 must be silence, any from 1024 on must match signal
        // exactly, and times never delivered are skipped.
        for (size_t t = 0; t < kFrames; ++t)
        {
            if (! recording.seen[t])
                continue;
            for (UInt32 c = 0; c < kChannels; ++c)
            {
                const float expected = t < 1024 ? 0.0f : signal(t, c);
                ASSERT_EQ(recording.samples[t * kChannels + c], expected) << "t " << t << " channel " << c;
            }
            checked += t >= 1024;
        }
        // Both runs expect 40 × 512 − 1024 = 19456 seen times from 1024 on, which is the count a
        // run covering times 0 to 20479 produces.
        EXPECT_EQ(checked, 40u * 512 - 1024);
    };

    ASSERT_EQ(AudioDeviceStart(device, writeID), 0);
    ASSERT_EQ(AudioDeviceStart(device, readID), 0);
    runAndCheck(48000);

    const Float64 rate = 96000;
    const auto address = globalAddress(kAudioDevicePropertyNominalSampleRate);
    ASSERT_EQ(AudioObjectSetPropertyData(device, &address, 0, nullptr, sizeof rate, &rate), 0);
    // Lets the queued rate change finish before runAndCheck reads the nominal rate back.
    Dispatch_WaitIdle();
    runAndCheck(96000);

    // Removes the named device so it does not outlive this test.
    EXPECT_EQ(setString(sendPlugIn, kRemove, "P2_Loop"), 0);
}

TEST_F(Loopback, RemovedDeviceStopsItsClients)
{
    const AudioObjectID device = namedDevice("P2_Removed", "Removed");
    Recording recording;
    AudioDeviceIOProcID id = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(device, reader, &recording, &id), 0);
    ASSERT_EQ(AudioDeviceStart(device, id), 0);
    ASSERT_EQ(AudioServer_RunCycles(device, 2), 0);

    ASSERT_EQ(setString(sendPlugIn, kRemove, "P2_Removed"), 0);
    Dispatch_WaitIdle();
    // Once the device is removed, running cycles on its old ID must report that it is not running.
    EXPECT_EQ(AudioServer_RunCycles(device, 1), kAudioHardwareNotRunningError);
    // Time moves on, yet calls must stay at the two cycles run before removal, showing the reader
    // was not called again.
    AudioServer_AdvanceTime(50'000'000);
    EXPECT_EQ(recording.calls, 2);
    const auto devices = getIDs(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    EXPECT_EQ(std::find(devices.begin(), devices.end(), device), devices.end());
    // The IOProc ID can still be destroyed on the removed device.
    EXPECT_EQ(AudioDeviceDestroyIOProcID(device, id), 0);
}

TEST_F(Loopback, ExpiredDeviceStopsItsClients)
{
    const AudioObjectID device = namedDevice("P2_Expired", "Expired");
    Recording recording;
    AudioDeviceIOProcID id = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(device, reader, &recording, &id), 0);
    ASSERT_EQ(AudioDeviceStart(device, id), 0);
    ASSERT_EQ(AudioServer_RunCycles(device, 1), 0);

    // No renewal: the lease runs out and a sweep retires the device.
    VirtualClock_Advance(63'000'000'000ull);
    // Lets the sweep finish before the checks.
    Dispatch_WaitIdle();
    EXPECT_EQ(AudioServer_RunCycles(device, 1), kAudioHardwareNotRunningError);
    EXPECT_EQ(recording.calls, 1);
    // The expired device's UID no longer translates to any object.
    EXPECT_EQ(translate(kAudioHardwarePropertyTranslateUIDToDevice, "P2_Expired"), 0u);
}

} // namespace
