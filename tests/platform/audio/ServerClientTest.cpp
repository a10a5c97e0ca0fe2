// Both driver bundles in one simulated server, asked what ordinary Core Audio clients ask: the
// default devices, a device's stream configuration and formats in a scope, its buffer size, its
// actual rate and whether it runs; and the listeners that tell them when any of it changes.
#include "ServerTestSupport.h"

#include <platform/AudioServer.h>
#include <platform/VirtualClock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// On the send plug-in, kAdd takes "uid\tname\tchannels" and creates that device (see namedDevice);
// kRemove takes a UID and removes the device.
constexpr AudioObjectPropertySelector kAdd = CAFourCharCode("vtAd");
constexpr AudioObjectPropertySelector kRemove = CAFourCharCode("vtRm");
constexpr AudioObjectPropertyScope kInput = kAudioObjectPropertyScopeInput;
constexpr AudioObjectPropertyScope kOutput = kAudioObjectPropertyScopeOutput;
// One second in the virtual clock's units. The lease test advances by 55 s, when the device is
// still kept, and then to 65 s in total, when it is gone.
constexpr UInt64 kSecond = 1'000'000'000;

// The property receives a pointer to the CFStringRef. This function owns the created string and
// releases it once the set call has returned.
OSStatus setString(AudioObjectID object, AudioObjectPropertySelector selector, const char* value)
{
    CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, value, kCFStringEncodingUTF8);
    const auto address = globalAddress(selector);
    const OSStatus status = AudioObjectSetPropertyData(object, &address, 0, nullptr, sizeof string, &string);
    CFRelease(string);
    return status;
}

template <typename T>
OSStatus setValue(AudioObjectID object, AudioObjectPropertySelector selector, const T& value,
                  AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal)
{
    // The byte count sent is sizeof(T), so the type chosen decides the size the server checks. For
    // example, Float64(256) for the buffer frame size sends 8 bytes and is refused.
    const auto address = globalAddress(selector, scope);
    return AudioObjectSetPropertyData(object, &address, 0, nullptr, sizeof value, &value);
}

AudioObjectID defaultDevice(AudioObjectPropertySelector selector)
{
    // 99999 is a sentinel, so a failed read shows up as a wrong device and is not mistaken for 0.
    AudioObjectID device = 99999;
    EXPECT_EQ(getValue(kAudioObjectSystemObject, selector, device), 0);
    return device;
}

// Every call a listener receives, and the thread it came on.
struct Heard
{
    std::mutex mutex;
    std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>> calls;
    std::thread::id thread;

    static OSStatus proc(AudioObjectID object, UInt32 count, const AudioObjectPropertyAddress* addresses, void* data)
    {
        auto& heard = *static_cast<Heard*>(data);
        std::lock_guard lock(heard.mutex);
        heard.thread = std::this_thread::get_id();
        for (UInt32 i = 0; i < count; ++i)
            heard.calls.emplace_back(object, addresses[i]);
        return 0;
    }

    // A scope of 0 counts calls in any scope; otherwise only calls whose address has that scope
    // are counted.
    size_t count(AudioObjectPropertySelector selector, AudioObjectPropertyScope scope = 0)
    {
        std::lock_guard lock(mutex);
        return size_t(std::count_if(calls.begin(), calls.end(), [&](auto& call) {
            return call.second.mSelector == selector && (scope == 0 || call.second.mScope == scope);
        }));
    }
};

// A listener registered for the life of one test.
class Listening
{
public:
    // The Heard must be declared before the Listening, so the listener is removed in the
    // destructor before the Heard it writes into is destroyed.
    Listening(AudioObjectID on, AudioObjectPropertyAddress what, Heard& to) : object(on), address(what), heard(to)
    {
        EXPECT_EQ(AudioObjectAddPropertyListener(object, &address, Heard::proc, &heard), 0);
    }
    ~Listening() { AudioObjectRemovePropertyListener(object, &address, Heard::proc, &heard); }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

private:
    AudioObjectID object;
    AudioObjectPropertyAddress address;
    Heard& heard;
};

// Asks for the size first, then allocates one extra AudioBuffer so the storage covers the list
// header even when no buffers are counted. With one buffer the size checked below is
// offsetof(mBuffers) + 16, which is 8 + 16 = 24 on a 64-bit build.
std::vector<AudioBuffer> streamConfiguration(AudioObjectID device, AudioObjectPropertyScope scope)
{
    const auto address = globalAddress(kAudioDevicePropertyStreamConfiguration, scope);
    UInt32 size = 0;
    EXPECT_EQ(AudioObjectGetPropertyDataSize(device, &address, 0, nullptr, &size), 0);
    std::vector<AudioBuffer> storage(size / sizeof(AudioBuffer) + 1);
    auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
    EXPECT_EQ(AudioObjectGetPropertyData(device, &address, 0, nullptr, &size, list), 0);
    EXPECT_EQ(size, offsetof(AudioBufferList, mBuffers) + list->mNumberBuffers * sizeof(AudioBuffer));
    return { list->mBuffers, list->mBuffers + list->mNumberBuffers };
}

class Client : public ::testing::Test
{
protected:
    // The drivers read the clock when they start their lease sweep: the virtual clock is on
    // before they load and stays on.
    static void SetUpTestSuite()
    {
        // Runs once per process: the static IDs stay set, so a later suite set-up finds sendPlugIn
        // nonzero and skips loading the bundles again.
        if (sendPlugIn != 0)
            return;
        VirtualClock_Enable(kSecond);
        ASSERT_EQ(AudioServer_LoadDriverBundle(VANTREL_SEND_DRIVER_BUNDLE, &sendPlugIn), 0);
        ASSERT_EQ(AudioServer_LoadDriverBundle(VANTREL_RETURN_DRIVER_BUNDLE, &returnPlugIn), 0);
        send = translate(kAudioHardwarePropertyTranslateUIDToDevice, "Vantrel_Send_UID");
        ret = translate(kAudioHardwarePropertyTranslateUIDToDevice, "Vantrel_Return_UID");
    }

    // Every test fails at once if either fixed device was not found when the bundles loaded.
    void SetUp() override
    {
        ASSERT_NE(send, 0u);
        ASSERT_NE(ret, 0u);
    }

    void TearDown() override
    {
        // IO is stopped and the queues drained before the defaults and rate are restored. The
        // second wait keeps the notifications from those restores out of the next test's
        // listeners.
        AudioServer_StopAllIO();
        Dispatch_WaitIdle();
        // Each test starts from the same defaults and rate.
        setValue(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice, send);
        setValue(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, send);
        setValue(send, kAudioDevicePropertyNominalSampleRate, 48000.0);
        Dispatch_WaitIdle();
    }

    static AudioObjectID namedDevice(const char* uid, const char* name)
    {
        // For example, ("Vantrel_Send_N_72", "Vantrel Send (r)") becomes
        // "Vantrel_Send_N_72\tVantrel Send (r)\t2", a device with 2 channels, as
        // StreamConfigurationListsTheActiveStreamsOfAScope checks.
        const std::string value = std::string(uid) + "\t" + name + "\t2";
        EXPECT_EQ(setString(sendPlugIn, kAdd, value.c_str()), 0);
        return translate(kAudioHardwarePropertyTranslateUIDToDevice, uid);
    }

    static std::vector<AudioObjectID> devices() { return getIDs(kAudioObjectSystemObject, kAudioHardwarePropertyDevices); }

    // Shared by every test in the fixture: the two plug-ins and each driver's fixed device.
    static inline AudioObjectID sendPlugIn = 0, returnPlugIn = 0, send = 0, ret = 0;
};

TEST_F(Client, DefaultsAreTheFirstDeviceThatMayBeDefaultAndClientsMayMoveThem)
{
    // With nothing chosen yet, both defaults are the send device.
    EXPECT_EQ(defaultDevice(kAudioHardwarePropertyDefaultInputDevice), send);
    EXPECT_EQ(defaultDevice(kAudioHardwarePropertyDefaultOutputDevice), send);
    // Neither driver lets its devices be the system's own output.
    EXPECT_EQ(defaultDevice(kAudioHardwarePropertyDefaultSystemOutputDevice), kAudioDeviceUnknown);

    Heard heard;
    Listening listening(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDefaultOutputDevice), heard);
    Boolean settable = false;
    const auto address = globalAddress(kAudioHardwarePropertyDefaultOutputDevice);
    ASSERT_EQ(AudioObjectIsPropertySettable(kAudioObjectSystemObject, &address, &settable), 0);
    EXPECT_TRUE(settable);
    // Moving the output default leaves the input default alone. The change is announced exactly
    // once, on a thread other than the test's.
    ASSERT_EQ(setValue(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, ret), 0);
    EXPECT_EQ(defaultDevice(kAudioHardwarePropertyDefaultOutputDevice), ret);
    EXPECT_EQ(defaultDevice(kAudioHardwarePropertyDefaultInputDevice), send);
    Dispatch_WaitIdle();
    EXPECT_EQ(heard.count(kAudioHardwarePropertyDefaultOutputDevice), 1u);
    EXPECT_NE(heard.thread, std::this_thread::get_id());

    // Setting what is already set is no change and is not announced.
    ASSERT_EQ(setValue(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, ret), 0);
    Dispatch_WaitIdle();
    EXPECT_EQ(heard.count(kAudioHardwarePropertyDefaultOutputDevice), 1u);
}

TEST_F(Client, RefusedDefaultsLeaveTheDefaultAsItWas)
{
    // The send device's first input stream is used as an object that exists but is not a device.
    const AudioObjectID stream = getIDs(send, kAudioDevicePropertyStreams, kInput).at(0);
    struct Case
    {
        AudioObjectPropertySelector selector;
        AudioObjectID device;
        UInt32 size;
        OSStatus status;
    };
    const Case cases[] = {
        { kAudioHardwarePropertyDefaultSystemOutputDevice, send, 4, kAudioHardwareIllegalOperationError },
        { kAudioHardwarePropertyDefaultOutputDevice, stream, 4, kAudioHardwareBadDeviceError },
        { kAudioHardwarePropertyDefaultOutputDevice, sendPlugIn, 4, kAudioHardwareBadDeviceError },
        { kAudioHardwarePropertyDefaultInputDevice, 424242, 4, kAudioHardwareBadDeviceError },
        { kAudioHardwarePropertyDefaultInputDevice, ret, 2, kAudioHardwareBadPropertySizeError },
        { kAudioHardwarePropertyDefaultInputDevice, ret, 8, kAudioHardwareBadPropertySizeError },
    };
    for (const Case& c : cases)
    {
        const AudioObjectID before = defaultDevice(c.selector);
        const auto address = globalAddress(c.selector);
        // The buffer holds 8 bytes, which is enough for every case, so in the last two cases only
        // the size is wrong. A default device must be sent as exactly 4 bytes.
        const UInt64 data[1] = { c.device };
        EXPECT_EQ(AudioObjectSetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, c.size, data), c.status)
            << std::hex << c.selector << " " << std::dec << c.device;
        // Whatever the reason for a refusal, the default reads back as it was before.
        EXPECT_EQ(defaultDevice(c.selector), before);
    }
    // The device list is read-only; a short buffer is refused.
    const AudioObjectID list[2] = { send, ret };
    const auto devicesAddress = globalAddress(kAudioHardwarePropertyDevices);
    EXPECT_EQ(AudioObjectSetPropertyData(kAudioObjectSystemObject, &devicesAddress, 0, nullptr, sizeof list, list),
              kAudioHardwareIllegalOperationError);
    // Two bytes are too few to hold the 4-byte device ID, so even the read is refused.
    UInt16 small = 0;
    UInt32 size = sizeof small;
    const auto inputAddress = globalAddress(kAudioHardwarePropertyDefaultInputDevice);
    EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, &inputAddress, 0, nullptr, &size, &small),
              kAudioHardwareBadPropertySizeError);
}

TEST_F(Client, ADefaultThatGoesAwayMovesToTheFirstDeviceLeftAndListenersHearIt)
{
    Heard heard, defaults;
    Listening devicesListener(kAudioObjectSystemObject, globalAddress(kAudioHardwarePropertyDevices), heard);
    // The selector wildcard on the system object hears every system property change, so this
    // listener is the one that counts default moves.
    Listening defaultsListener(kAudioObjectSystemObject, globalAddress(kAudioObjectPropertySelectorWildcard), defaults);

    // Removed by its client.
    const AudioObjectID removed = namedDevice("Vantrel_Send_N_72", "Vantrel Send (r)");
    ASSERT_NE(removed, 0u);
    Dispatch_WaitIdle();
    EXPECT_GE(heard.count(kAudioHardwarePropertyDevices), 1u) << "creation is announced";
    ASSERT_EQ(setValue(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, removed), 0);
    ASSERT_EQ(setValue(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice, removed), 0);
    Heard alive;
    Listening aliveListener(removed, globalAddress(kAudioDevicePropertyDeviceIsAlive), alive);
    ASSERT_EQ(setString(sendPlugIn, kRemove, "Vantrel_Send_N_72"), 0);
    Dispatch_WaitIdle();
    // The removed device's own listeners hear its alive property change once.
    EXPECT_EQ(alive.count(kAudioDevicePropertyDeviceIsAlive), 1u) << "the device's own listeners hear it die";
    // Two changes per default: one when the test set it to the new device, one when the removal
    // moved it back to send.
    EXPECT_EQ(defaults.count(kAudioHardwarePropertyDefaultOutputDevice), 2u);
    EXPECT_EQ(defaults.count(kAudioHardwarePropertyDefaultInputDevice), 2u);
    EXPECT_EQ(defaultDevice(kAudioHardwarePropertyDefaultOutputDevice), send);
    EXPECT_EQ(defaultDevice(kAudioHardwarePropertyDefaultInputDevice), send);

    // Expired: nobody renews its lease.
    const size_t listChanges = heard.count(kAudioHardwarePropertyDevices);
    // The baseline of list changes is taken before this device is created, so the expected total
    // below includes both its creation and its expiry.
    const AudioObjectID expiring = namedDevice("Vantrel_Send_N_78", "Vantrel Send (x)");
    ASSERT_EQ(setValue(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, expiring), 0);
    Dispatch_WaitIdle();
    // The output-default baseline is taken after the default was moved to the expiring device, so
    // only the move caused by expiry is counted afterwards.
    const size_t outputChanges = defaults.count(kAudioHardwarePropertyDefaultOutputDevice);
    // 55 s is still within the lease, while 65 s in total is past it, when the sweep removes the
    // device and moves the default back to send.
    VirtualClock_Advance(55 * kSecond);
    EXPECT_EQ(defaultDevice(kAudioHardwarePropertyDefaultOutputDevice), expiring) << "its lease still runs";
    VirtualClock_Advance(10 * kSecond);
    Dispatch_WaitIdle();
    const auto left = devices();
    EXPECT_EQ(std::find(left.begin(), left.end(), expiring), left.end());
    EXPECT_EQ(heard.count(kAudioHardwarePropertyDevices), listChanges + 2) << "creation and expiry";
    EXPECT_EQ(defaults.count(kAudioHardwarePropertyDefaultOutputDevice), outputChanges + 1);
    EXPECT_EQ(defaultDevice(kAudioHardwarePropertyDefaultOutputDevice), send);
}

TEST_F(Client, TheDefaultIsCorrectBeforeTheServerHasHandledTheRemoval)
{
    const AudioObjectID device = namedDevice("Vantrel_Send_N_71", "Vantrel Send (q)");
    // The removal is not waited on; the default must already read send right after the remove call
    // returns.
    ASSERT_EQ(setValue(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice, device), 0);
    ASSERT_EQ(setString(sendPlugIn, kRemove, "Vantrel_Send_N_71"), 0);
    // No waiting for the queues: the driver hides the device at once and so does the default.
    EXPECT_EQ(defaultDevice(kAudioHardwarePropertyDefaultInputDevice), send);
}

TEST_F(Client, StreamConfigurationListsTheActiveStreamsOfAScope)
{
    // Each fixed device reports one 24-channel buffer per scope. The buffer carries no data and a
    // byte size of 0, because the configuration describes layout only.
    for (const AudioObjectID device : { send, ret })
    {
        for (const AudioObjectPropertyScope scope : { kInput, kOutput })
        {
            const auto buffers = streamConfiguration(device, scope);
            ASSERT_EQ(buffers.size(), 1u);
            EXPECT_EQ(buffers[0].mNumberChannels, 24u);
            EXPECT_EQ(buffers[0].mDataByteSize, 0u);
            EXPECT_EQ(buffers[0].mData, nullptr);
        }
    }
    const AudioObjectID named = namedDevice("Vantrel_Send_N_73", "Vantrel Send (s)");
    // The channel count is the "2" that namedDevice appended.
    EXPECT_EQ(streamConfiguration(named, kOutput).at(0).mNumberChannels, 2u);

    // Switching a stream off takes it out of its scope's configuration, and says so.
    Heard heard;
    Listening listening(send, globalAddress(kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeWildcard),
                        heard);
    // Listening with the scope wildcard lets the counts below tell the input notification apart
    // from an output one.
    const AudioObjectID input = getIDs(send, kAudioDevicePropertyStreams, kInput).at(0);
    ASSERT_EQ(setValue(input, kAudioStreamPropertyIsActive, UInt32(0)), 0);
    Dispatch_WaitIdle();
    EXPECT_TRUE(streamConfiguration(send, kInput).empty());
    EXPECT_EQ(streamConfiguration(send, kOutput).size(), 1u);
    // Switching off the input stream changes only the input scope, so exactly one input
    // notification is expected and no output one.
    EXPECT_EQ(heard.count(kAudioDevicePropertyStreamConfiguration, kInput), 1u);
    EXPECT_EQ(heard.count(kAudioDevicePropertyStreamConfiguration, kOutput), 0u);
    ASSERT_EQ(setValue(input, kAudioStreamPropertyIsActive, UInt32(1)), 0);
    Dispatch_WaitIdle();
    EXPECT_EQ(streamConfiguration(send, kInput).size(), 1u);
    EXPECT_EQ(heard.count(kAudioDevicePropertyStreamConfiguration, kInput), 2u);
    // Removing the device keeps it out of later tests' device lists; the result is not checked.
    setString(sendPlugIn, kRemove, "Vantrel_Send_N_73");
}

TEST_F(Client, ServerAnsweredDevicePropertiesRefuseBadScopesAndSizes)
{
    struct Case
    {
        AudioObjectPropertySelector selector;
        AudioObjectPropertyScope scope;
        UInt32 size;
        OSStatus status;
    };
    // Cases: stream configuration has no global or play-through scope. 23 is one byte short of 24
    // (header + one buffer). A stream format needs 40 bytes, the size of an
    // AudioStreamBasicDescription. The frame size needs 4 bytes, the range 16 (two Float64), and
    // the actual rate 8. Hog mode, mute and overload are not offered.
    const Case cases[] = {
        { kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeGlobal, 64,
          kAudioHardwareUnknownPropertyError },
        { kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopePlayThrough, 64,
          kAudioHardwareUnknownPropertyError },
        { kAudioDevicePropertyStreamConfiguration, kInput, 23, kAudioHardwareBadPropertySizeError },
        { kAudioDevicePropertyStreamConfiguration, kInput, 24, 0 },
        { kAudioDevicePropertyStreamFormat, kAudioObjectPropertyScopeGlobal, 40, kAudioHardwareUnknownPropertyError },
        { kAudioDevicePropertyStreamFormat, kOutput, 39, kAudioHardwareBadPropertySizeError },
        { kAudioStreamPropertyPhysicalFormat, kInput, 40, 0 },
        { kAudioDevicePropertyBufferFrameSize, kAudioObjectPropertyScopeGlobal, 3, kAudioHardwareBadPropertySizeError },
        { kAudioDevicePropertyBufferFrameSizeRange, kOutput, 15, kAudioHardwareBadPropertySizeError },
        { kAudioDevicePropertyActualSampleRate, kAudioObjectPropertyScopeGlobal, 4, kAudioHardwareBadPropertySizeError },
        { kAudioDevicePropertyDeviceIsRunningSomewhere, kInput, 4, 0 },
        { kAudioDevicePropertyHogMode, kAudioObjectPropertyScopeGlobal, 4, kAudioHardwareUnknownPropertyError },
        { kAudioDevicePropertyMute, kOutput, 4, kAudioHardwareUnknownPropertyError },
        { kAudioDeviceProcessorOverload, kAudioObjectPropertyScopeGlobal, 4, kAudioHardwareUnknownPropertyError },
    };
    for (const Case& c : cases)
    {
        const auto address = globalAddress(c.selector, c.scope);
        std::vector<char> buffer(64);
        UInt32 size = c.size;
        EXPECT_EQ(AudioObjectGetPropertyData(send, &address, 0, nullptr, &size, buffer.data()), c.status)
            << std::hex << c.selector << " " << c.scope << std::dec << " " << c.size;
        // HasProperty must agree with GetPropertyData: the property exists exactly when the read
        // did not fail as unknown.
        EXPECT_EQ(AudioObjectHasProperty(send, &address) != 0, c.status != kAudioHardwareUnknownPropertyError)
            << std::hex << c.selector << " " << c.scope;
    }
    // The same selectors on an object that is no device are the driver's to answer.
    const AudioObjectID stream = getIDs(send, kAudioDevicePropertyStreams, kInput).at(0);
    UInt32 frames = 0;
    // A device-only selector asked of a stream gets unknown-property, while an ID nobody owns gets
    // bad-object.
    EXPECT_EQ(getValue(stream, kAudioDevicePropertyBufferFrameSize, frames), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(getValue(424242, kAudioDevicePropertyBufferFrameSize, frames), kAudioHardwareBadObjectError);
}

TEST_F(Client, DeviceFormatInAScopeIsItsFirstStreamsAndFollowsTheRate)
{
    // The device's format in the output scope must equal, byte for byte, the virtual format of its
    // first output stream.
    const AudioObjectID output = getIDs(send, kAudioDevicePropertyStreams, kOutput).at(0);
    AudioStreamBasicDescription deviceFormat {}, streamFormat {};
    ASSERT_EQ(getValue(send, kAudioDevicePropertyStreamFormat, deviceFormat, kOutput), 0);
    ASSERT_EQ(getValue(output, kAudioStreamPropertyVirtualFormat, streamFormat), 0);
    EXPECT_EQ(std::memcmp(&deviceFormat, &streamFormat, sizeof deviceFormat), 0);
    EXPECT_EQ(deviceFormat.mChannelsPerFrame, 24u);
    EXPECT_EQ(deviceFormat.mSampleRate, 48000.0);

    Heard heard;
    Listening rate(send, globalAddress(kAudioDevicePropertyNominalSampleRate), heard);
    Listening format(send, globalAddress(kAudioDevicePropertyStreamFormat, kOutput), heard);
    // The full wildcard on the return device catches any notification there, so the final loop can
    // check that nothing reached it.
    Listening everything(ret, globalAddress(kAudioObjectPropertySelectorWildcard, kAudioObjectPropertyScopeWildcard),
                         heard);
    // A client sets the device's format in a scope: the rate moves through the driver.
    deviceFormat.mSampleRate = 96000;
    Boolean settable = false;
    const auto address = globalAddress(kAudioDevicePropertyStreamFormat, kOutput);
    ASSERT_EQ(AudioObjectIsPropertySettable(send, &address, &settable), 0);
    EXPECT_TRUE(settable);
    // Setting the device format at 96000 changes the nominal and actual rates and the input
    // stream's physical format. It causes one rate notification and one output-format
    // notification.
    ASSERT_EQ(setValue(send, kAudioDevicePropertyStreamFormat, deviceFormat, kOutput), 0);
    Dispatch_WaitIdle();
    Float64 nominal = 0, actual = 0;
    ASSERT_EQ(getValue(send, kAudioDevicePropertyNominalSampleRate, nominal), 0);
    ASSERT_EQ(getValue(send, kAudioDevicePropertyActualSampleRate, actual), 0);
    EXPECT_EQ(nominal, 96000.0);
    EXPECT_EQ(actual, 96000.0);
    ASSERT_EQ(getValue(send, kAudioStreamPropertyPhysicalFormat, deviceFormat, kInput), 0);
    EXPECT_EQ(deviceFormat.mSampleRate, 96000.0);
    EXPECT_EQ(heard.count(kAudioDevicePropertyNominalSampleRate), 1u);
    EXPECT_EQ(heard.count(kAudioDevicePropertyStreamFormat, kOutput), 1u);

    // A refused format changes nothing and nothing is heard; the other driver's device is untouched.
    deviceFormat.mBitsPerChannel = 16;
    // A 16-bit integer format is refused as unsupported. The direct set to 44100 that follows is
    // only the second rate notification, which shows the refused set announced nothing.
    deviceFormat.mFormatFlags = kAudioFormatFlagIsSignedInteger;
    EXPECT_EQ(setValue(send, kAudioDevicePropertyStreamFormat, deviceFormat, kOutput),
              kAudioDeviceUnsupportedFormatError);
    ASSERT_EQ(setValue(send, kAudioDevicePropertyNominalSampleRate, 44100.0), 0);
    Dispatch_WaitIdle();
    EXPECT_EQ(heard.count(kAudioDevicePropertyNominalSampleRate), 2u);
    // The lock is held while the calls are read, because proc writes them under the same mutex.
    std::lock_guard lock(heard.mutex);
    for (auto& call : heard.calls)
        EXPECT_NE(call.first, ret) << std::hex << call.second.mSelector;
}

// Counts its cycles and the frames of the last one; writes nothing.
struct Cycles
{
    // The frame count comes from the output byte size divided by 24 floats per frame: 512 frames
    // is 49152 bytes, and 49152 / 96 = 512.
    std::atomic<int> calls { 0 };
    std::atomic<UInt32> frames { 0 };

    static OSStatus proc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                         AudioBufferList* out, const AudioTimeStamp*, void* data)
    {
        auto& cycles = *static_cast<Cycles*>(data);
        ++cycles.calls;
        cycles.frames = UInt32(out->mBuffers[0].mDataByteSize / (24 * sizeof(float)));
        return 0;
    }
};

TEST_F(Client, BufferFrameSizeIsTheClientsWithinTheServersLimitsAndTheCycleUsesIt)
{
    AudioValueRange range {};
    // The server allows 16 to 4096 frames and starts at 512.
    ASSERT_EQ(getValue(ret, kAudioDevicePropertyBufferFrameSizeRange, range), 0);
    EXPECT_EQ(range.mMinimum, 16.0);
    EXPECT_EQ(range.mMaximum, 4096.0);
    UInt32 frames = 0;
    ASSERT_EQ(getValue(ret, kAudioDevicePropertyBufferFrameSize, frames), 0);
    EXPECT_EQ(frames, 512u);
    // Sizes 0, 15 and 4097 lie outside the range and are refused. A Float64 is refused for its
    // 8-byte size before its value is looked at.
    for (const UInt32 outside : { 0u, 15u, 4097u })
        EXPECT_EQ(setValue(ret, kAudioDevicePropertyBufferFrameSize, outside), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(setValue(ret, kAudioDevicePropertyBufferFrameSize, Float64(256)), kAudioHardwareBadPropertySizeError);

    UInt32 running = 1;
    ASSERT_EQ(getValue(ret, kAudioDevicePropertyDeviceIsRunningSomewhere, running), 0);
    EXPECT_EQ(running, 0u);

    Heard heard;
    Listening listening(ret, globalAddress(kAudioDevicePropertyBufferFrameSize), heard);
    Cycles cycles;
    AudioDeviceIOProcID id = nullptr;
    // Creating and starting an IO proc is what makes the device report that it is running
    // somewhere.
    ASSERT_EQ(AudioDeviceCreateIOProcID(ret, Cycles::proc, &cycles, &id), 0);
    ASSERT_EQ(AudioDeviceStart(ret, id), 0);
    ASSERT_EQ(getValue(ret, kAudioDevicePropertyDeviceIsRunningSomewhere, running), 0);
    EXPECT_EQ(running, 1u);
    // Two cycles are driven directly, and then three more after the resize, which is why 2 + 3 = 5
    // calls are expected.
    ASSERT_EQ(AudioServer_RunCycles(ret, 2), 0);
    EXPECT_EQ(cycles.frames.load(), 512u);

    // Changed while the device runs: the next cycles use the new size.
    ASSERT_EQ(setValue(ret, kAudioDevicePropertyBufferFrameSize, UInt32(128)), 0);
    // The new size is visible at once, and the following cycles deliver 128 frames while the
    // device keeps running.
    ASSERT_EQ(getValue(ret, kAudioDevicePropertyBufferFrameSize, frames), 0);
    EXPECT_EQ(frames, 128u);
    ASSERT_EQ(AudioServer_RunCycles(ret, 3), 0);
    EXPECT_EQ(cycles.frames.load(), 128u);
    EXPECT_EQ(cycles.calls.load(), 5);
    Dispatch_WaitIdle();
    // The resize is announced once, after the queues drain.
    EXPECT_EQ(heard.count(kAudioDevicePropertyBufferFrameSize), 1u);

    ASSERT_EQ(AudioDeviceDestroyIOProcID(ret, id), 0);
    ASSERT_EQ(getValue(ret, kAudioDevicePropertyDeviceIsRunningSomewhere, running), 0);
    EXPECT_EQ(running, 0u);
    // TearDown restores the defaults and rate but not the frame size, so this test puts 512 back
    // itself.
    ASSERT_EQ(setValue(ret, kAudioDevicePropertyBufferFrameSize, UInt32(512)), 0);
}

TEST_F(Client, ObjectsOfANewDeviceAreValidWhenItsCreationIsHeard)
{
    struct Seen
    {
        std::vector<AudioObjectID> devices;
        // The device list is read inside the listener, so the assertion below proves the new
        // device was already listed when its creation was announced.
        static OSStatus proc(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* data)
        {
            // Read from the listener, on the notification thread, as clients do.
            static_cast<Seen*>(data)->devices = getIDs(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
            return 0;
        }
    } seen;
    const auto address = globalAddress(kAudioHardwarePropertyDevices);
    ASSERT_EQ(AudioObjectAddPropertyListener(kAudioObjectSystemObject, &address, Seen::proc, &seen), 0);
    const AudioObjectID device = namedDevice("Vantrel_Send_N_74", "Vantrel Send (t)");
    Dispatch_WaitIdle();
    ASSERT_EQ(AudioObjectRemovePropertyListener(kAudioObjectSystemObject, &address, Seen::proc, &seen), 0);
    EXPECT_NE(std::find(seen.devices.begin(), seen.devices.end(), device), seen.devices.end());
    // Its streams were numbered when it was published, right after it.
    const auto streams = getIDs(device, kAudioObjectPropertyOwnedObjects);
    // A new device's two streams take the two IDs right after its own.
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0], device + 1);
    EXPECT_EQ(streams[1], device + 2);
    setString(sendPlugIn, kRemove, "Vantrel_Send_N_74");
}

TEST_F(Client, ListenersAreMatchedByAddressAndNeverCalledAfterRemoval)
{
    Heard exact, wildcard, otherScope, removed;
    const auto rate = globalAddress(kAudioDevicePropertyNominalSampleRate);
    // Four listeners: the exact address, a full wildcard, the same selector in the input scope,
    // and one added twice and removed once.
    Listening a(send, rate, exact);
    Listening b(send,
                { kAudioObjectPropertySelectorWildcard, kAudioObjectPropertyScopeWildcard,
                  kAudioObjectPropertyElementWildcard },
                wildcard);
    Listening c(send, globalAddress(kAudioDevicePropertyNominalSampleRate, kInput), otherScope);
    // Adding the same listener twice keeps one.
    ASSERT_EQ(AudioObjectAddPropertyListener(send, &rate, Heard::proc, &removed), 0);
    ASSERT_EQ(AudioObjectAddPropertyListener(send, &rate, Heard::proc, &removed), 0);
    // The twice-added listener hears this change once, which shows the duplicate add kept a single
    // registration.
    ASSERT_EQ(setValue(send, kAudioDevicePropertyNominalSampleRate, 88200.0), 0);
    Dispatch_WaitIdle();
    // One removal is enough to silence it, so it does not hear the change to 96000.
    ASSERT_EQ(AudioObjectRemovePropertyListener(send, &rate, Heard::proc, &removed), 0);
    ASSERT_EQ(setValue(send, kAudioDevicePropertyNominalSampleRate, 96000.0), 0);
    Dispatch_WaitIdle();

    // Two rate changes give 2 calls each for the exact and wildcard listeners. The wildcard also
    // hears the actual rate twice, and the input-scope listener hears nothing because the change
    // is announced in the global scope.
    EXPECT_EQ(exact.count(kAudioDevicePropertyNominalSampleRate), 2u);
    EXPECT_EQ(wildcard.count(kAudioDevicePropertyNominalSampleRate), 2u);
    EXPECT_EQ(wildcard.count(kAudioDevicePropertyActualSampleRate), 2u);
    EXPECT_EQ(otherScope.count(kAudioDevicePropertyNominalSampleRate), 0u);
    EXPECT_EQ(removed.count(kAudioDevicePropertyNominalSampleRate), 1u);

    // Bad arguments.
    EXPECT_EQ(AudioObjectAddPropertyListener(424242, &rate, Heard::proc, &exact), kAudioHardwareBadObjectError);
    // A null address or a null proc is refused as an illegal operation, while an unknown object is
    // a bad object.
    EXPECT_EQ(AudioObjectAddPropertyListener(send, nullptr, Heard::proc, &exact), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(AudioObjectAddPropertyListener(send, &rate, nullptr, &exact), kAudioHardwareIllegalOperationError);
}

TEST_F(Client, AListenerMayRemoveItselfAndCallBackIntoTheServer)
{
    // The listener reads the rate and removes itself from inside its own call. It must be called
    // once only and must see the first new rate, 44100.
    struct SelfRemoving
    {
        AudioObjectID device = 0;
        int calls = 0;
        Float64 rateSeen = 0;
        static OSStatus proc(AudioObjectID object, UInt32, const AudioObjectPropertyAddress* addresses, void* data)
        {
            auto& self = *static_cast<SelfRemoving*>(data);
            ++self.calls;
            getValue(object, kAudioDevicePropertyNominalSampleRate, self.rateSeen);
            AudioObjectRemovePropertyListener(object, addresses, proc, data);
            return 0;
        }
    } listener;
    const auto rate = globalAddress(kAudioDevicePropertyNominalSampleRate);
    ASSERT_EQ(AudioObjectAddPropertyListener(send, &rate, SelfRemoving::proc, &listener), 0);
    ASSERT_EQ(setValue(send, kAudioDevicePropertyNominalSampleRate, 44100.0), 0);
    Dispatch_WaitIdle();
    ASSERT_EQ(setValue(send, kAudioDevicePropertyNominalSampleRate, 48000.0), 0);
    Dispatch_WaitIdle();
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.rateSeen, 44100.0);
}

TEST_F(Client, RunLoopIsNullAndOnlyNullMayBeSet)
{
    // The non-null sentinel proves the read actually writes null into the variable.
    CFRunLoopRef runLoop = reinterpret_cast<CFRunLoopRef>(1);
    ASSERT_EQ(getValue(kAudioObjectSystemObject, kAudioHardwarePropertyRunLoop, runLoop), 0);
    EXPECT_EQ(runLoop, nullptr);
    // Setting null is accepted and any other pointer is refused. A UInt32 is refused for its size,
    // because the property is a pointer.
    EXPECT_EQ(setValue(kAudioObjectSystemObject, kAudioHardwarePropertyRunLoop, runLoop), 0);
    EXPECT_EQ(setValue(kAudioObjectSystemObject, kAudioHardwarePropertyRunLoop, reinterpret_cast<CFRunLoopRef>(&runLoop)),
              kAudioHardwareIllegalOperationError);
    EXPECT_EQ(setValue(kAudioObjectSystemObject, kAudioHardwarePropertyRunLoop, UInt32(0)),
              kAudioHardwareBadPropertySizeError);
}

// Every object, every selector the clients use and some nobody uses, every scope, sizes from
// nothing to plenty: the answers are status codes, never a crash, and an unknown selector is
// always kAudioHardwareUnknownPropertyError.
TEST_F(Client, NoQueryCrashesAndUnknownSelectorsStayUnknown)
{
    // The objects cover the system object, the unknown ID, an ID nobody owns, both plug-ins, and
    // each device together with every object it owns.
    std::vector<AudioObjectID> objects { kAudioObjectSystemObject, kAudioObjectUnknown, 424242, sendPlugIn,
                                         returnPlugIn };
    for (AudioObjectID device : devices())
    {
        objects.push_back(device);
        for (AudioObjectID stream : getIDs(device, kAudioObjectPropertyOwnedObjects))
            objects.push_back(stream);
    }
    const AudioObjectPropertySelector selectors[] = {
        kAudioHardwarePropertyDevices, kAudioHardwarePropertyDefaultInputDevice,
        kAudioHardwarePropertyDefaultOutputDevice, kAudioHardwarePropertyDefaultSystemOutputDevice,
        kAudioHardwarePropertyRunLoop, kAudioHardwarePropertyPlugInList, kAudioDevicePropertyStreamConfiguration,
        kAudioDevicePropertyStreamFormat, kAudioStreamPropertyPhysicalFormat, kAudioDevicePropertyBufferFrameSize,
        kAudioDevicePropertyBufferFrameSizeRange, kAudioDevicePropertyActualSampleRate,
        kAudioDevicePropertyDeviceIsRunningSomewhere, kAudioDevicePropertyIOProcStreamUsage,
        kAudioDevicePropertyNominalSampleRate, kAudioDevicePropertyStreams, kAudioObjectPropertyName,
        kAudioDevicePropertyHogMode, kAudioDevicePropertyMute, kAudioDeviceProcessorOverload,
        kAudioObjectPropertySelectorWildcard, CAFourCharCode("zzzz"), 0 };
    const AudioObjectPropertyScope scopes[] = { kAudioObjectPropertyScopeGlobal, kInput, kOutput,
                                                kAudioObjectPropertyScopePlayThrough, kAudioObjectPropertyScopeWildcard,
                                                0 };
    // Every read in the sweep must return one of these statuses.
    const OSStatus allowed[] = { 0,
                                 kAudioHardwareUnknownPropertyError,
                                 kAudioHardwareBadPropertySizeError,
                                 kAudioHardwareBadObjectError,
                                 kAudioHardwareIllegalOperationError };
    // Aligned so that pointer, Float64 or AudioObjectID values written by the server can be read
    // from the buffer.
    alignas(8) char buffer[256];
    for (AudioObjectID object : objects)
        for (AudioObjectPropertySelector selector : selectors)
            for (AudioObjectPropertyScope scope : scopes)
                for (UInt32 bytes : { 0u, 1u, 4u, 8u, 23u, 40u, 256u })
                {
                    const auto address = globalAddress(selector, scope);
                    UInt32 size = bytes;
                    // Zeroed before each call, so a name pointer left by an earlier call is never
                    // read and released a second time.
                    std::memset(buffer, 0, sizeof buffer);
                    const OSStatus status = AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, buffer);
                    EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), status), std::end(allowed))
                        << object << " " << std::hex << selector << " " << scope << " " << status;
                    if (status == 0)
                    {
                        EXPECT_LE(size, bytes);
                        // A name returned is the caller's to release (the fake driver retains it
                        // in getData), so each one is released to keep the many reads balanced.
                        if (selector == kAudioObjectPropertyName && size == sizeof(CFStringRef))
                        {
                            CFStringRef name = nullptr;
                            std::memcpy(&name, buffer, sizeof name);
                            if (name != nullptr)
                                CFRelease(name);
                        }
                    }
                    // On any object that exists, an unknown selector must be unknown-property. The
                    // unknown ID and 424242 may answer bad-object instead.
                    if (selector == CAFourCharCode("zzzz") && object != 424242 && object != kAudioObjectUnknown)
                    {
                        EXPECT_EQ(status, kAudioHardwareUnknownPropertyError);
                    }
                    // The remaining three calls are made only to show that none of them crashes;
                    // their results are not checked.
                    UInt32 dataSize = 0;
                    AudioObjectGetPropertyDataSize(object, &address, 0, nullptr, &dataSize);
                    Boolean settable = false;
                    AudioObjectIsPropertySettable(object, &address, &settable);
                    AudioObjectHasProperty(object, &address);
                }
}

} // namespace
