// Both driver bundles loaded into the simulated audio server, seen as an application sees
// them: through the hardware interface with the server's object IDs only.

#include <CoreAudio/AudioHardware.h>
#include <platform/AudioServer.h>
#include <platform/VirtualClock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace
{
// Short aliases for the three scopes. Get and GetList default to global scope, and the tests pass
// input or output scope to read per-direction device properties.
constexpr AudioObjectPropertyScope kGlobal = kAudioObjectPropertyScopeGlobal;
constexpr AudioObjectPropertyScope kInput = kAudioObjectPropertyScopeInput;
constexpr AudioObjectPropertyScope kOutput = kAudioObjectPropertyScopeOutput;

// One row per driver bundle. It holds the bundle path to load, the bundle identifier that the
// server translates to a plug-in object, and the UID, name and model UID that the driver's default
// device is expected to report.
struct Flavour
{
    const char* bundle;
    const char* bundleID;
    const char* uid;
    const char* name;
    const char* model;
};

// SetUpTestSuite and the first test both iterate this table, so adding a row loads another bundle
// and runs every default-device check against it.
const Flavour kFlavours[] = {
    { VANTREL_SEND_DRIVER_BUNDLE, "com.harrowind.vantrel.driver.send", "Vantrel_Send_UID", "Vantrel Send",
      "Vantrel_Send_Model_UID" },
    { VANTREL_RETURN_DRIVER_BUNDLE, "com.harrowind.vantrel.driver.return", "Vantrel_Return_UID", "Vantrel Return",
      "Vantrel_Return_Model_UID" },
};

std::string Text (CFStringRef s)
{
    char buffer[256] = {};
    if (s == nullptr || ! CFStringGetCString (s, buffer, sizeof (buffer), kCFStringEncodingUTF8))
        return "<none>";
    return buffer;
}

// Reads one fixed-size property at the main element into a value-initialised T. A nonzero status
// or a returned size other than sizeof (T) is recorded as a failure without stopping the test. The
// optional qualifier carries, for example, a CFStringRef for the translate selectors.
template <typename T>
T Get (AudioObjectID object, AudioObjectPropertySelector selector, AudioObjectPropertyScope scope = kGlobal,
       UInt32 qualifierSize = 0, const void* qualifier = nullptr)
{
    const AudioObjectPropertyAddress address = { selector, scope, kAudioObjectPropertyElementMain };
    T value {};
    UInt32 size = sizeof (T);
    EXPECT_EQ (AudioObjectGetPropertyData (object, &address, qualifierSize, qualifier, &size, &value), 0)
        << object << " " << std::hex << selector;
    EXPECT_EQ (size, sizeof (T)) << object << " " << std::hex << selector;
    return value;
}

// Asks for the byte size first, then reads into a buffer one element larger than that size. For
// example, 8 bytes of AudioObjectID give a buffer of 3 elements, which is resized to 2 after the
// read.
template <typename T>
std::vector<T> GetList (AudioObjectID object, AudioObjectPropertySelector selector,
                        AudioObjectPropertyScope scope = kGlobal)
{
    const AudioObjectPropertyAddress address = { selector, scope, kAudioObjectPropertyElementMain };
    UInt32 size = 0;
    EXPECT_EQ (AudioObjectGetPropertyDataSize (object, &address, 0, nullptr, &size), 0);
    std::vector<T> values (size / sizeof (T) + 1); // never a null buffer, even for an empty list
    EXPECT_EQ (AudioObjectGetPropertyData (object, &address, 0, nullptr, &size, values.data()), 0);
    // Trims the vector to the size the second call reported, not the size from the first query, so
    // the result matches what was actually written.
    values.resize (size / sizeof (T));
    return values;
}

// The CFString obtained from the property is released here after its text is copied. A null
// reference, which Get leaves after a failed read, is not released.
std::string GetString (AudioObjectID object, AudioObjectPropertySelector selector)
{
    CFStringRef value = Get<CFStringRef> (object, selector);
    std::string text = Text (value);
    if (value != nullptr)
        CFRelease (value);
    return text;
}

// Translates a UID through the system object, passing the address of a temporary CFStringRef as
// the qualifier. The removal test relies on a result of zero for a UID that no device has.
AudioObjectID DeviceForUID (const char* uid)
{
    CFStringRef qualifier = CFStringCreateWithCString (nullptr, uid, kCFStringEncodingUTF8);
    const auto device =
        Get<AudioObjectID> (kAudioObjectSystemObject, kAudioHardwarePropertyTranslateUIDToDevice, kGlobal,
                            sizeof (qualifier), &qualifier);
    CFRelease (qualifier);
    return device;
}

// Works the same way as DeviceForUID, but maps a bundle identifier to the server's plug-in object
// ID.
AudioObjectID PlugInForBundle (const char* bundleID)
{
    CFStringRef qualifier = CFStringCreateWithCString (nullptr, bundleID, kCFStringEncodingUTF8);
    const auto plugIn =
        Get<AudioObjectID> (kAudioObjectSystemObject, kAudioHardwarePropertyTranslateBundleIDToPlugIn, kGlobal,
                            sizeof (qualifier), &qualifier);
    CFRelease (qualifier);
    return plugIn;
}

// The bundles load once per suite, so both tests share one server. The second test removes the
// device it adds, which keeps the one-device-per-plug-in check in the first test valid whichever
// test runs first.
class DriverInServer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The virtual clock is enabled before any bundle is loaded.
        VirtualClock_Enable (1000000000000ull);
        for (const auto& f : kFlavours)
            ASSERT_EQ (AudioServer_LoadDriverBundle (f.bundle, nullptr), 0) << f.bundle;
    }
};
} // namespace

TEST_F (DriverInServer, EachDefaultDeviceAnswersAsAnApplicationReadsIt)
{
    const auto devices = GetList<AudioObjectID> (kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    for (const auto& f : kFlavours)
    {
        // Tags every failure below with the flavour name, since both drivers run through the same
        // assertions.
        SCOPED_TRACE (f.name);
        const AudioObjectID plugIn = PlugInForBundle (f.bundleID);
        ASSERT_NE (plugIn, 0u);
        const AudioObjectID device = DeviceForUID (f.uid);
        ASSERT_NE (device, 0u);
        EXPECT_NE (std::find (devices.begin(), devices.end(), device), devices.end());
        // At this point each plug-in publishes exactly one device, the default device resolved by
        // UID.
        EXPECT_EQ (GetList<AudioObjectID> (plugIn, kAudioPlugInPropertyDeviceList),
                   (std::vector<AudioObjectID> { device }));

        // The custom 'vtAd' selector must exist on the plug-in object; the second test writes to
        // it to create devices.
        const AudioObjectPropertyAddress add = { CA_FOURCC ("vtAd"), kGlobal, kAudioObjectPropertyElementMain };
        EXPECT_TRUE (AudioObjectHasProperty (plugIn, &add));

        EXPECT_EQ (Get<AudioClassID> (device, kAudioObjectPropertyClass), kAudioDeviceClassID);
        EXPECT_EQ (Get<AudioClassID> (device, kAudioObjectPropertyBaseClass), kAudioObjectClassID);
        EXPECT_EQ (Get<AudioObjectID> (device, kAudioObjectPropertyOwner), plugIn);
        EXPECT_EQ (GetString (device, kAudioObjectPropertyName), f.name);
        EXPECT_EQ (GetString (device, kAudioObjectPropertyManufacturer), "Harrowind");
        EXPECT_EQ (GetString (device, kAudioDevicePropertyDeviceUID), f.uid);
        EXPECT_EQ (GetString (device, kAudioDevicePropertyModelUID), f.model);
        EXPECT_EQ (Get<UInt32> (device, kAudioDevicePropertyTransportType), kAudioDeviceTransportTypeVirtual);
        // The related-devices list contains only the device itself.
        EXPECT_EQ (GetList<AudioObjectID> (device, kAudioDevicePropertyRelatedDevices),
                   (std::vector<AudioObjectID> { device }));
        EXPECT_EQ (Get<UInt32> (device, kAudioDevicePropertyClockDomain), 0u);
        EXPECT_EQ (Get<UInt32> (device, kAudioDevicePropertyClockIsStable), 1u);
        EXPECT_EQ (Get<UInt32> (device, kAudioDevicePropertyDeviceIsAlive), 1u);
        EXPECT_EQ (Get<UInt32> (device, kAudioDevicePropertyDeviceIsRunning), 0u);
        EXPECT_EQ (Get<UInt32> (device, kAudioDevicePropertyIsHidden), 0u);
        EXPECT_EQ (Get<UInt32> (device, kAudioDevicePropertyZeroTimeStampPeriod), 16384u);
        EXPECT_EQ (Get<Float64> (device, kAudioDevicePropertyNominalSampleRate), 48000.0);
        EXPECT_TRUE (GetList<AudioObjectID> (device, kAudioObjectPropertyControlList).empty());

        // The four ranges are expected in ascending order; only mMinimum is compared against each
        // rate.
        const auto rates = GetList<AudioValueRange> (device, kAudioDevicePropertyAvailableNominalSampleRates);
        ASSERT_EQ (rates.size(), 4u);
        const Float64 expectedRates[] = { 44100, 48000, 88200, 96000 };
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ (rates[i].mMinimum, expectedRates[i]);

        // Exactly two streams overall. The per-scope queries pin streams[0] as the input stream
        // and streams[1] as the output stream, which the side loop below depends on.
        const auto streams = GetList<AudioObjectID> (device, kAudioDevicePropertyStreams);
        ASSERT_EQ (streams.size(), 2u);
        EXPECT_EQ (GetList<AudioObjectID> (device, kAudioDevicePropertyStreams, kInput),
                   (std::vector<AudioObjectID> { streams[0] }));
        EXPECT_EQ (GetList<AudioObjectID> (device, kAudioDevicePropertyStreams, kOutput),
                   (std::vector<AudioObjectID> { streams[1] }));

        // Both directions must report identical defaults.
        for (auto scope : { kInput, kOutput })
        {
            EXPECT_EQ (Get<UInt32> (device, kAudioDevicePropertyDeviceCanBeDefaultDevice, scope), 1u);
            EXPECT_EQ (Get<UInt32> (device, kAudioDevicePropertyDeviceCanBeDefaultSystemDevice, scope), 0u);
            EXPECT_EQ (Get<UInt32> (device, kAudioDevicePropertyLatency, scope), 0u);
            EXPECT_EQ (Get<UInt32> (device, kAudioDevicePropertySafetyOffset, scope), 0u);
            // The preferred stereo pair is read as two UInt32 channel numbers, and it must name
            // channels 1 and 2.
            const auto pair = Get<std::array<UInt32, 2>> (device, kAudioDevicePropertyPreferredChannelsForStereo, scope);
            EXPECT_EQ (pair[0], 1u);
            EXPECT_EQ (pair[1], 2u);
        }

        // Side 0 is the input stream, so it reports direction 1 and the suffix " Input"; side 1
        // reports direction 0 and " Output".
        for (size_t side = 0; side < 2; ++side)
        {
            const AudioObjectID stream = streams[side];
            EXPECT_EQ (Get<AudioClassID> (stream, kAudioObjectPropertyClass), kAudioStreamClassID);
            EXPECT_EQ (Get<AudioObjectID> (stream, kAudioObjectPropertyOwner), device);
            EXPECT_EQ (GetString (stream, kAudioObjectPropertyName),
                       std::string (f.name) + (side == 0 ? " Input" : " Output"));
            EXPECT_EQ (Get<UInt32> (stream, kAudioStreamPropertyDirection), side == 0 ? 1u : 0u);
            EXPECT_EQ (Get<UInt32> (stream, kAudioStreamPropertyIsActive), 1u);
            EXPECT_EQ (Get<UInt32> (stream, kAudioStreamPropertyTerminalType), kAudioStreamTerminalTypeLine);
            EXPECT_EQ (Get<UInt32> (stream, kAudioStreamPropertyStartingChannel), 1u);
            EXPECT_EQ (Get<UInt32> (stream, kAudioStreamPropertyLatency), 0u);
            // The virtual and physical formats must match: 24 packed float channels of 32 bits, so
            // 24 × 4 bytes gives 96 bytes per frame.
            for (auto selector : { kAudioStreamPropertyVirtualFormat, kAudioStreamPropertyPhysicalFormat })
            {
                const auto format = Get<AudioStreamBasicDescription> (stream, selector);
                EXPECT_EQ (format.mSampleRate, 48000.0);
                EXPECT_EQ (format.mFormatID, kAudioFormatLinearPCM);
                EXPECT_EQ (format.mFormatFlags, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
                EXPECT_EQ (format.mChannelsPerFrame, 24u);
                EXPECT_EQ (format.mBytesPerFrame, 96u);
                EXPECT_EQ (format.mBitsPerChannel, 32u);
            }
            // Four available virtual formats, as many as the nominal rates, with the last at 96000
            // like rates[3].
            const auto available = GetList<AudioStreamRangedDescription> (stream, kAudioStreamPropertyAvailableVirtualFormats);
            ASSERT_EQ (available.size(), 4u);
            EXPECT_EQ (available[3].mFormat.mSampleRate, 96000.0);
        }
    }
}

// The plug-in-to-driver contract as a client uses it: create by 'vtAd', find by UID,
// remove by 'vtRm'; the two drivers keep their devices apart.
TEST_F (DriverInServer, NamedDeviceIsCreatedFoundAndRemovedThroughTheServer)
{
    // Only the return driver gains a device; the send driver's list is checked below to still hold
    // exactly one device.
    const AudioObjectID plugIn = PlugInForBundle ("com.harrowind.vantrel.driver.return");
    ASSERT_NE (plugIn, 0u);
    const AudioObjectPropertyAddress add = { CA_FOURCC ("vtAd"), kGlobal, kAudioObjectPropertyElementMain };
    const AudioObjectPropertyAddress remove = { CA_FOURCC ("vtRm"), kGlobal, kAudioObjectPropertyElementMain };

    // The request is a tab-separated UID, device name and channel count, passed by the address of
    // its CFStringRef.
    CFStringRef request = CFSTR ("Vantrel_Return_N_6d6978\tVantrel Return (mix)\t6");
    ASSERT_EQ (AudioObjectSetPropertyData (plugIn, &add, 0, nullptr, sizeof (request), &request), 0);
    // Waits for queued work to finish before the lookup, so the UID translation sees the result of
    // the set.
    Dispatch_WaitIdle();

    const AudioObjectID device = DeviceForUID ("Vantrel_Return_N_6d6978");
    ASSERT_NE (device, 0u);
    const auto devices = GetList<AudioObjectID> (kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    EXPECT_NE (std::find (devices.begin(), devices.end(), device), devices.end());
    EXPECT_EQ (GetString (device, kAudioObjectPropertyName), "Vantrel Return (mix)");
    // The return plug-in now lists two devices: its default device and the new one.
    EXPECT_EQ (GetList<AudioObjectID> (plugIn, kAudioPlugInPropertyDeviceList).size(), 2u);
    EXPECT_EQ (GetList<AudioObjectID> (PlugInForBundle ("com.harrowind.vantrel.driver.send"),
                                       kAudioPlugInPropertyDeviceList)
                   .size(),
               1u);

    // Removal takes only the UID, passed in the same CFStringRef-by-address form as the request.
    CFStringRef uid = CFSTR ("Vantrel_Return_N_6d6978");
    ASSERT_EQ (AudioObjectSetPropertyData (plugIn, &remove, 0, nullptr, sizeof (uid), &uid), 0);
    Dispatch_WaitIdle();
    // Once the queue has drained, the UID translates to zero and the old ID is gone from the
    // system list, which restores the state the first test expects.
    EXPECT_EQ (DeviceForUID ("Vantrel_Return_N_6d6978"), 0u);
    const auto after = GetList<AudioObjectID> (kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    EXPECT_EQ (std::find (after.begin(), after.end(), device), after.end());
}
