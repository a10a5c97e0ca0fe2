// The object and property model: what each object answers, sizes, scopes and refusals.

#include "DriverClient.h"

#include <platform/VirtualClock.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
constexpr AudioObjectPropertyScope kGlobal = kAudioObjectPropertyScopeGlobal;
constexpr AudioObjectPropertyScope kInput = kAudioObjectPropertyScopeInput;
constexpr AudioObjectPropertyScope kOutput = kAudioObjectPropertyScopeOutput;
constexpr AudioObjectPropertyScope kWildcard = kAudioObjectPropertyScopeWildcard;

// These selectors return a CFStringRef, which sizeRead must release after reading it; kAddDevice
// and kRemoveDevice read back as strings too.
bool IsStringProperty (AudioObjectPropertySelector selector)
{
    return selector == kAudioObjectPropertyName || selector == kAudioObjectPropertyManufacturer
           || selector == kAudioDevicePropertyDeviceUID || selector == kAudioDevicePropertyModelUID
           || selector == kAudioPlugInPropertyResourceBundle || selector == kAddDevice || selector == kRemoveDevice;
}

class Properties : public ::testing::Test
{
protected:
    DriverUnderTest t = StartDriver();
    const DriverClient& d = t.driver;

    void SetUp() override { ASSERT_EQ (t.initStatus, 0); }

    // Reads with a generous buffer and checks the size the driver announced for it.
    UInt32 sizeRead (AudioObjectID object, AudioObjectPropertySelector selector, AudioObjectPropertyScope scope)
    {
        const auto address = Address (selector, scope);
        // 0xFFFF is a sentinel, so a size the driver never wrote cannot pass as a real answer.
        UInt32 announced = 0xFFFF;
        EXPECT_EQ (d.api().GetPropertyDataSize (d.ref, object, 0, &address, 0, nullptr, &announced), 0);
        // The buffer is aligned to 8 so it can hold a pointer or a Float64; 1024 bytes exceeds
        // every value read here.
        alignas (8) unsigned char buffer[1024] = {};
        UInt32 written = 0xFFFF;
        // Every read passes a CFString qualifier, which the UID translation properties need; the
        // expected status 0 shows that the other properties accept it as well.
        CFStringRef qualifier = CFSTR ("Vantrel_Send_UID");
        EXPECT_EQ (d.get (object, selector, scope, buffer, sizeof (buffer), &written, sizeof (qualifier), &qualifier),
                   0);
        // The size the read wrote must equal the size announced for the same address.
        EXPECT_EQ (written, announced) << std::hex << selector;
        // The returned string is treated as owned by the caller: it is released here, and a null
        // string fails the check.
        if (IsStringProperty (selector))
        {
            CFStringRef s = nullptr;
            std::memcpy (&s, buffer, sizeof (s));
            EXPECT_NE (s, nullptr);
            if (s != nullptr)
                CFRelease (s);
        }
        return written;
    }
};

struct U32Case
{
    AudioObjectPropertySelector selector;
    AudioObjectPropertyScope scope;
    UInt32 expected;
};
} // namespace

TEST_F (Properties, PlugInObjectAnswersItsThirteenProperties)
{
    // TranslateUIDToBox answers 0 because there are no boxes. Class is also answered in the
    // wildcard scope.
    const U32Case numbers[] = {
        { kAudioObjectPropertyBaseClass, kGlobal, kAudioObjectClassID },
        { kAudioObjectPropertyClass, kGlobal, kAudioPlugInClassID },
        { kAudioObjectPropertyOwner, kGlobal, kAudioObjectUnknown },
        { kAudioPlugInPropertyTranslateUIDToBox, kGlobal, 0 },
        { kAudioObjectPropertyClass, kWildcard, kAudioPlugInClassID },
    };
    for (const auto& c : numbers)
        EXPECT_EQ (d.u32 (1, c.selector, c.scope), c.expected) << std::hex << c.selector;

    EXPECT_EQ (d.string (1, kAudioObjectPropertyManufacturer), "Harrowind");
    // The resource bundle and both custom properties read back as empty strings.
    EXPECT_EQ (d.string (1, kAudioPlugInPropertyResourceBundle), "");
    EXPECT_EQ (d.string (1, kAddDevice), "");
    EXPECT_EQ (d.string (1, kRemoveDevice), "");
    // Only the built-in device 2 is listed, both as a device and as an owned object.
    EXPECT_EQ (d.list (1, kAudioPlugInPropertyDeviceList), (std::vector<UInt32> { 2 }));
    EXPECT_EQ (d.list (1, kAudioObjectPropertyOwnedObjects), (std::vector<UInt32> { 2 }));
    EXPECT_TRUE (d.list (1, kAudioPlugInPropertyBoxList).empty());

    // All thirteen properties must exist and return the size they announce.
    const AudioObjectPropertySelector all[] = {
        kAudioObjectPropertyBaseClass,           kAudioObjectPropertyClass,
        kAudioObjectPropertyOwner,               kAudioObjectPropertyManufacturer,
        kAudioObjectPropertyOwnedObjects,        kAudioPlugInPropertyDeviceList,
        kAudioPlugInPropertyBoxList,             kAudioPlugInPropertyTranslateUIDToBox,
        kAudioPlugInPropertyTranslateUIDToDevice, kAudioPlugInPropertyResourceBundle,
        kAudioObjectPropertyCustomPropertyInfoList, kAddDevice,
        kRemoveDevice,
    };
    for (auto selector : all)
    {
        EXPECT_TRUE (d.has (1, selector)) << std::hex << selector;
        sizeRead (1, selector, kGlobal);
    }
    // Device and stream properties do not exist on the plug-in object, and object ID 0 answers
    // nothing.
    EXPECT_FALSE (d.has (1, kAudioObjectPropertyName));
    EXPECT_FALSE (d.has (1, kAudioDevicePropertyNominalSampleRate));
    EXPECT_FALSE (d.has (0, kAudioObjectPropertyClass));
}

TEST_F (Properties, CustomPropertyListGivesWholeEntriesOnly)
{
    AudioServerPlugInCustomPropertyInfo info[2] = {};
    UInt32 size = 0xFFFF;
    // Each entry is 12 bytes: a selector, a data type and a qualifier type, each a UInt32. An
    // 11-byte buffer holds no whole entry, so the reported size is 0; 23 bytes hold one entry,
    // reported as 12.
    EXPECT_EQ (d.get (1, kAudioObjectPropertyCustomPropertyInfoList, kGlobal, info, 11, &size), 0);
    EXPECT_EQ (size, 0u);
    EXPECT_EQ (d.get (1, kAudioObjectPropertyCustomPropertyInfoList, kGlobal, info, 23, &size), 0);
    EXPECT_EQ (size, 12u);
    EXPECT_EQ (d.get (1, kAudioObjectPropertyCustomPropertyInfoList, kGlobal, info, sizeof (info), &size), 0);
    EXPECT_EQ (size, 24u);
    EXPECT_EQ (info[0].mSelector, kAddDevice);
    EXPECT_EQ (info[0].mPropertyDataType, kAudioServerPlugInCustomPropertyDataTypeCFString);
    // A qualifier type of 0 means the custom properties take no qualifier.
    EXPECT_EQ (info[0].mQualifierDataType, 0u);
    EXPECT_EQ (info[1].mSelector, kRemoveDevice);
    EXPECT_EQ (info[1].mPropertyDataType, kAudioServerPlugInCustomPropertyDataTypeCFString);
}

TEST_F (Properties, UIDTranslationFindsOnlyLiveDevicesByExactUID)
{
    ASSERT_EQ (d.addDevice ("gone\tGone\t2"), 0);
    ASSERT_EQ (d.removeDevice ("gone"), 0);

    struct Case
    {
        const char* uid;
        AudioObjectID expected;
    };
    // A UID matches only exactly, so a different case fails; a retired device and the empty string
    // both translate to 0.
    const Case cases[] = { { "Vantrel_Send_UID", 2 }, { "vantrel_send_uid", 0 }, { "gone", 0 }, { "", 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (d.deviceForUID (c.uid), c.expected) << c.uid;

    // A qualifier that holds no CFString translates to no device.
    const Float64 rate = 48000;
    CFNumberRef number = CFNumberCreate (nullptr, kCFNumberFloat64Type, &rate);
    // A qualifier that points to a CFNumber, or to a null reference, still returns status 0,
    // writes device 0 and reports 4 bytes.
    const void* odd[] = { number, nullptr };
    for (const void* qualifier : odd)
    {
        AudioObjectID device = 0xDEAD;
        UInt32 size = 0;
        EXPECT_EQ (d.get (1, kAudioPlugInPropertyTranslateUIDToDevice, kGlobal, &device, sizeof (device), &size,
                          sizeof (qualifier), &qualifier),
                   0);
        EXPECT_EQ (device, 0u);
        EXPECT_EQ (size, 4u);
    }
    CFRelease (number);

    CFStringRef uid = CFSTR ("Vantrel_Send_UID");
    AudioObjectID device = 0;
    UInt32 size = 0;
    // The qualifier must be 8 bytes, the size of a CFStringRef, so 4 is refused.
    EXPECT_EQ (d.get (1, kAudioPlugInPropertyTranslateUIDToDevice, kGlobal, &device, sizeof (device), &size, 4, &uid),
               kAudioHardwareBadPropertySizeError);
    // With a null qualifier pointer, as opposed to a pointer to a null reference, the call is
    // refused for size.
    EXPECT_EQ (d.get (1, kAudioPlugInPropertyTranslateUIDToDevice, kGlobal, &device, sizeof (device), &size, 8,
                      nullptr),
               kAudioHardwareBadPropertySizeError);
    // The 4-byte device ID does not fit a 3-byte buffer.
    EXPECT_EQ (d.get (1, kAudioPlugInPropertyTranslateUIDToDevice, kGlobal, &device, 3, &size, 8, &uid),
               kAudioHardwareBadPropertySizeError);
}

TEST_F (Properties, DeviceAnswersItsTwentyFiveProperties)
{
    const U32Case numbers[] = {
        { kAudioObjectPropertyBaseClass, kGlobal, kAudioObjectClassID },
        { kAudioObjectPropertyClass, kGlobal, kAudioDeviceClassID },
        { kAudioObjectPropertyOwner, kGlobal, 1 },
        { kAudioDevicePropertyTransportType, kGlobal, kAudioDeviceTransportTypeVirtual },
        { kAudioDevicePropertyRelatedDevices, kGlobal, 2 },
        { kAudioDevicePropertyClockDomain, kGlobal, 0 },
        { kAudioDevicePropertyClockIsStable, kGlobal, 1 },
        { kAudioDevicePropertyDeviceIsAlive, kGlobal, 1 },
        { kAudioDevicePropertyDeviceIsRunning, kGlobal, 0 },
        { kAudioDevicePropertyIsHidden, kGlobal, 0 },
        { kAudioDevicePropertyZeroTimeStampPeriod, kGlobal, 16384 },
        { kAudioDevicePropertyDeviceCanBeDefaultDevice, kInput, 1 },
        { kAudioDevicePropertyDeviceCanBeDefaultDevice, kOutput, 1 },
        { kAudioDevicePropertyDeviceCanBeDefaultSystemDevice, kOutput, 0 },
        { kAudioDevicePropertyLatency, kInput, 0 },
        { kAudioDevicePropertySafetyOffset, kOutput, 0 },
    };
    for (const auto& c : numbers)
        EXPECT_EQ (d.u32 (2, c.selector, c.scope), c.expected) << std::hex << c.selector;

    EXPECT_EQ (d.string (2, kAudioObjectPropertyManufacturer), "Harrowind");
    EXPECT_TRUE (d.list (2, kAudioObjectPropertyControlList).empty());

    AudioValueRange ranges[4] = {};
    UInt32 size = 0;
    ASSERT_EQ (d.get (2, kAudioDevicePropertyAvailableNominalSampleRates, kGlobal, ranges, sizeof (ranges), &size), 0);
    // Four AudioValueRange entries of 16 bytes each make 64 bytes; each range has its minimum
    // equal to its maximum, a single rate.
    EXPECT_EQ (size, 64u);
    const Float64 rates[] = { 44100, 48000, 88200, 96000 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (ranges[i].mMinimum, rates[i]);
        EXPECT_EQ (ranges[i].mMaximum, rates[i]);
    }
    // A 40-byte buffer holds two whole ranges, so the reported size is 32 and the remaining 8
    // bytes are not used.
    EXPECT_EQ (d.get (2, kAudioDevicePropertyAvailableNominalSampleRates, kGlobal, ranges, 40, &size), 0);
    EXPECT_EQ (size, 32u);

    // These 20 properties are found under any scope; with the 5 sided ones they make up the
    // device's 25.
    const AudioObjectPropertySelector anyScope[] = {
        kAudioObjectPropertyBaseClass,       kAudioObjectPropertyClass,
        kAudioObjectPropertyOwner,           kAudioObjectPropertyName,
        kAudioObjectPropertyManufacturer,    kAudioObjectPropertyOwnedObjects,
        kAudioDevicePropertyStreams,         kAudioObjectPropertyControlList,
        kAudioDevicePropertyDeviceUID,       kAudioDevicePropertyModelUID,
        kAudioDevicePropertyTransportType,   kAudioDevicePropertyRelatedDevices,
        kAudioDevicePropertyClockDomain,     kAudioDevicePropertyClockIsStable,
        kAudioDevicePropertyDeviceIsAlive,   kAudioDevicePropertyDeviceIsRunning,
        kAudioDevicePropertyIsHidden,        kAudioDevicePropertyZeroTimeStampPeriod,
        kAudioDevicePropertyNominalSampleRate, kAudioDevicePropertyAvailableNominalSampleRates,
    };
    for (auto selector : anyScope)
    {
        EXPECT_TRUE (d.has (2, selector, kWildcard)) << std::hex << selector;
        sizeRead (2, selector, kGlobal);
    }
}

// Five device properties exist only in the input or output scope.
TEST_F (Properties, DeviceSidePropertiesExistOnlyInInputOrOutputScope)
{
    const AudioObjectPropertySelector sided[] = {
        kAudioDevicePropertyPreferredChannelsForStereo, kAudioDevicePropertyDeviceCanBeDefaultDevice,
        kAudioDevicePropertyLatency, kAudioDevicePropertySafetyOffset,
        kAudioDevicePropertyDeviceCanBeDefaultSystemDevice,
    };
    for (auto selector : sided)
    {
        EXPECT_FALSE (d.has (2, selector, kGlobal)) << std::hex << selector;
        EXPECT_FALSE (d.has (2, selector, kWildcard)) << std::hex << selector;
        UInt32 value[2] = {};
        UInt32 size = 0;
        // The driver refuses the read itself, not just the existence check.
        EXPECT_EQ (d.get (2, selector, kGlobal, value, sizeof (value), &size), kAudioHardwareUnknownPropertyError);
        for (auto scope : { kInput, kOutput })
        {
            EXPECT_TRUE (d.has (2, selector, scope)) << std::hex << selector;
            sizeRead (2, selector, scope);
        }
    }
}

TEST_F (Properties, DeviceStreamListDependsOnScope)
{
    struct Case
    {
        AudioObjectPropertyScope scope;
        std::vector<UInt32> streams;
    };
    // The stream lists filter by scope. Global gives both streams, input and output give one each,
    // and wildcard gives none.
    const Case cases[] = { { kGlobal, { 3, 4 } }, { kInput, { 3 } }, { kOutput, { 4 } }, { kWildcard, {} } };
    for (auto selector : { kAudioObjectPropertyOwnedObjects, kAudioDevicePropertyStreams })
        for (const auto& c : cases)
            EXPECT_EQ (d.list (2, selector, c.scope), c.streams) << std::hex << selector << " " << c.scope;

    UInt32 ids[2] = {};
    UInt32 size = 0;
    // A list is cut down to whole entries: a 4-byte buffer gets the first stream ID only.
    EXPECT_EQ (d.get (2, kAudioObjectPropertyOwnedObjects, kGlobal, ids, 4, &size), 0);
    EXPECT_EQ (size, 4u);
    EXPECT_EQ (ids[0], 3u);
    // The related-devices list truncates too: 3 bytes hold no whole ID, so the call succeeds with
    // size 0, unlike the fixed-size values in the next test.
    EXPECT_EQ (d.get (2, kAudioDevicePropertyRelatedDevices, kGlobal, ids, 3, &size), 0);
    EXPECT_EQ (size, 0u);
}

TEST_F (Properties, StereoPairIsOneOneForASingleChannelDevice)
{
    ASSERT_EQ (d.addDevice ("mono\tMono\t1"), 0);
    const AudioObjectID mono = d.deviceForUID ("mono");
    UInt32 pair[2] = {};
    UInt32 size = 0;
    ASSERT_EQ (d.get (mono, kAudioDevicePropertyPreferredChannelsForStereo, kOutput, pair, sizeof (pair), &size), 0);
    EXPECT_EQ (pair[0], 1u);
    EXPECT_EQ (pair[1], 1u);
    // The built-in device answers 1 and 2.
    ASSERT_EQ (d.get (2, kAudioDevicePropertyPreferredChannelsForStereo, kInput, pair, sizeof (pair), &size), 0);
    EXPECT_EQ (pair[0], 1u);
    EXPECT_EQ (pair[1], 2u);
}

TEST_F (Properties, FixedSizeValueInTooSmallBufferIsRefusedWithoutWritingTheSize)
{
    struct Case
    {
        AudioObjectID object;
        AudioObjectPropertySelector selector;
        UInt32 bufferSize;
    };
    // Every value here has a fixed size: a Float64 rate, a string reference, a 4-byte class, a
    // 40-byte format and a 4-byte direction. Each buffer is one byte or more short.
    const Case cases[] = {
        { 2, kAudioDevicePropertyNominalSampleRate, 4 },   { 2, kAudioObjectPropertyName, 4 },
        { 1, kAudioObjectPropertyClass, 3 },               { 3, kAudioStreamPropertyVirtualFormat, 39 },
        { 4, kAudioStreamPropertyDirection, 0 },
    };
    for (const auto& c : cases)
    {
        alignas (8) unsigned char buffer[64] = {};
        UInt32 size = 0xABCD;
        EXPECT_EQ (d.get (c.object, c.selector, kGlobal, buffer, c.bufferSize, &size),
                   kAudioHardwareBadPropertySizeError)
            << std::hex << c.selector;
        // A refused read leaves the caller's size untouched.
        EXPECT_EQ (size, 0xABCDu);
    }
}

TEST_F (Properties, NullArgumentsAreIllegal)
{
    const auto address = Address (kAudioObjectPropertyClass);
    UInt32 value = 0, size = 0;
    Boolean flag = false;
    const auto& api = d.api();
    // With a null address, HasProperty answers false, since it has no status to return.
    EXPECT_FALSE (api.HasProperty (d.ref, 2, 0, nullptr));
    EXPECT_EQ (api.IsPropertySettable (d.ref, 2, 0, nullptr, &flag), kAudioHardwareIllegalOperationError);
    EXPECT_EQ (api.IsPropertySettable (d.ref, 2, 0, &address, nullptr), kAudioHardwareIllegalOperationError);
    EXPECT_EQ (api.GetPropertyDataSize (d.ref, 2, 0, &address, 0, nullptr, nullptr),
               kAudioHardwareIllegalOperationError);
    EXPECT_EQ (api.GetPropertyData (d.ref, 2, 0, &address, 0, nullptr, 4, nullptr, &value),
               kAudioHardwareIllegalOperationError);
    EXPECT_EQ (api.GetPropertyData (d.ref, 2, 0, &address, 0, nullptr, 4, &size, nullptr),
               kAudioHardwareIllegalOperationError);
    EXPECT_EQ (api.SetPropertyData (d.ref, 2, 0, &address, 0, nullptr, 4, nullptr),
               kAudioHardwareIllegalOperationError);
    // Precedence: the null check comes before the existence check.
    EXPECT_EQ (api.GetPropertyData (d.ref, 999, 0, &address, 0, nullptr, 4, &size, nullptr),
               kAudioHardwareIllegalOperationError);
    // Once every pointer is present, an unknown object gets an unknown-property error rather than
    // a bad-object error.
    EXPECT_EQ (api.GetPropertyData (d.ref, 999, 0, &address, 0, nullptr, 4, &size, &value),
               kAudioHardwareUnknownPropertyError);
}

TEST_F (Properties, OnlyTheListedPropertiesAreSettable)
{
    struct Case
    {
        AudioObjectID object;
        AudioObjectPropertySelector selector;
        bool settable;
    };
    // Only these are settable: the two custom properties on the plug-in, the device's nominal
    // rate, the two stream formats and the stream's active flag.
    const Case cases[] = {
        { 1, kAddDevice, true },
        { 1, kRemoveDevice, true },
        { 1, kAudioObjectPropertyClass, false },
        { 1, kAudioPlugInPropertyDeviceList, false },
        { 2, kAudioDevicePropertyNominalSampleRate, true },
        { 2, kAudioObjectPropertyName, false },
        { 2, kAudioDevicePropertyDeviceUID, false },
        { 3, kAudioStreamPropertyVirtualFormat, true },
        { 4, kAudioStreamPropertyPhysicalFormat, true },
        { 3, kAudioStreamPropertyIsActive, true },
        { 4, kAudioStreamPropertyDirection, false },
        { 3, kAudioStreamPropertyAvailableVirtualFormats, false },
    };
    for (const auto& c : cases)
    {
        const auto address = Address (c.selector);
        // Each flag starts at the opposite of the expected value, so the check shows the driver
        // wrote it.
        Boolean settable = ! c.settable;
        EXPECT_EQ (d.api().IsPropertySettable (d.ref, c.object, 0, &address, &settable), 0);
        EXPECT_EQ (bool (settable), c.settable) << c.object << " " << std::hex << c.selector;
    }
    const auto missing = Address (kAudioDevicePropertyNominalSampleRate);
    Boolean settable = false;
    // Asking whether a property the object lacks is settable fails instead of answering false.
    EXPECT_EQ (d.api().IsPropertySettable (d.ref, 3, 0, &missing, &settable), kAudioHardwareUnknownPropertyError);
}

// The plug-in object looks at the selector before it reads the 8 bytes as a string, so
// bytes meant for another property are never taken for a pointer.
TEST_F (Properties, PlugInObjectSetChecksSizeThenSelectorThenString)
{
    const auto bcls = Address (kAudioObjectPropertyBaseClass);
    const auto add = Address (kAddDevice);
    CFStringRef text = CFSTR ("x\tX\t2");
    const UInt64 garbage = 0x10;
    UInt32 four = 0;
    const Float64 rate = 48000;
    CFNumberRef number = CFNumberCreate (nullptr, kCFNumberFloat64Type, &rate);
    CFStringRef none = nullptr;

    struct Case
    {
        const char* what;
        const AudioObjectPropertyAddress* address;
        const void* data;
        UInt32 size;
        OSStatus expected;
    };
    // The size check comes first: 4 bytes are refused for any selector. An 8-byte value for a
    // selector other than the custom ones is refused as unknown without being read, while a
    // non-string or null value for kAddDevice is refused as illegal.
    const Case cases[] = {
        { "bcls, 4 bytes", &bcls, &four, 4, kAudioHardwareBadPropertySizeError },
        { "bcls, a string", &bcls, &text, 8, kAudioHardwareUnknownPropertyError },
        { "bcls, 8 bytes of no pointer", &bcls, &garbage, 8, kAudioHardwareUnknownPropertyError },
        { "vtAd, 4 bytes", &add, &four, 4, kAudioHardwareBadPropertySizeError },
        { "vtAd, a number", &add, &number, 8, kAudioHardwareIllegalOperationError },
        { "vtAd, null", &add, &none, 8, kAudioHardwareIllegalOperationError },
    };
    for (const auto& c : cases)
        EXPECT_EQ (d.api().SetPropertyData (d.ref, 1, 0, c.address, 0, nullptr, c.size, c.data), c.expected) << c.what;
    CFRelease (number);
    // No case created a device.
    EXPECT_EQ (d.devices(), (std::vector<AudioObjectID> { 2 }));
}

TEST_F (Properties, DeviceSetAcceptsOnlyTheNominalRate)
{
    const Float64 rate = 44100;
    // A Float64 rate needs 8 bytes, so 4 is refused for size.
    EXPECT_EQ (d.set (2, kAudioDevicePropertyNominalSampleRate, &rate, 4), kAudioHardwareBadPropertySizeError);
    // For a property that cannot be set, the selector is rejected before the size is checked: the
    // name returns the same error at sizes 0, 4 and 8.
    for (UInt32 size : { 0u, 4u, 8u })
        EXPECT_EQ (d.set (2, kAudioObjectPropertyName, &rate, size), kAudioHardwareUnknownPropertyError) << size;
    // The stereo pair can be read in the output scope but cannot be set there.
    EXPECT_EQ (d.set (2, kAudioDevicePropertyPreferredChannelsForStereo, &rate, 8, kOutput),
               kAudioHardwareUnknownPropertyError);
    // No refused set sent a request on to the host.
    EXPECT_TRUE (t.host.requests().empty());
}

TEST_F (Properties, StreamsAnswerTheirFourteenProperties)
{
    for (AudioObjectID stream : { 3u, 4u })
    {
        const bool input = stream == 3;
        const U32Case numbers[] = {
            { kAudioObjectPropertyBaseClass, kGlobal, kAudioObjectClassID },
            { kAudioObjectPropertyClass, kGlobal, kAudioStreamClassID },
            { kAudioObjectPropertyOwner, kGlobal, 2 },
            { kAudioStreamPropertyIsActive, kGlobal, 1 },
            { kAudioStreamPropertyDirection, kGlobal, input ? 1u : 0u },
            { kAudioStreamPropertyTerminalType, kGlobal, kAudioStreamTerminalTypeLine },
            { kAudioStreamPropertyStartingChannel, kGlobal, 1 },
            { kAudioStreamPropertyLatency, kGlobal, 0 },
            { kAudioStreamPropertyLatency, kInput, 0 },
        };
        for (const auto& c : numbers)
            EXPECT_EQ (d.u32 (stream, c.selector, c.scope), c.expected) << stream << " " << std::hex << c.selector;
        EXPECT_EQ (d.string (stream, kAudioObjectPropertyName), input ? "Vantrel Send Input" : "Vantrel Send Output");
        EXPECT_TRUE (d.list (stream, kAudioObjectPropertyOwnedObjects).empty());

        for (auto selector : { kAudioStreamPropertyVirtualFormat, kAudioStreamPropertyPhysicalFormat })
        {
            AudioStreamBasicDescription f {};
            UInt32 size = 0;
            ASSERT_EQ (d.get (stream, selector, kGlobal, &f, sizeof (f), &size), 0);
            EXPECT_EQ (size, 40u);
            EXPECT_EQ (f.mSampleRate, 48000.0);
            EXPECT_EQ (f.mFormatID, kAudioFormatLinearPCM);
            // 9 is kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked; 96 bytes per frame is 24
            // channels of 4-byte floats.
            EXPECT_EQ (f.mFormatFlags, 9u);
            EXPECT_EQ (f.mBytesPerPacket, 96u);
            EXPECT_EQ (f.mFramesPerPacket, 1u);
            EXPECT_EQ (f.mBytesPerFrame, 96u);
            EXPECT_EQ (f.mChannelsPerFrame, 24u);
            EXPECT_EQ (f.mBitsPerChannel, 32u);
            EXPECT_EQ (f.mReserved, 0u);
        }
        for (auto selector : { kAudioStreamPropertyAvailableVirtualFormats, kAudioStreamPropertyAvailablePhysicalFormats })
        {
            AudioStreamRangedDescription formats[4] = {};
            UInt32 size = 0;
            ASSERT_EQ (d.get (stream, selector, kGlobal, formats, sizeof (formats), &size), 0);
            // Four ranged descriptions of 56 bytes each make 224 bytes.
            EXPECT_EQ (size, 224u);
            const Float64 rates[] = { 44100, 48000, 88200, 96000 };
            for (int i = 0; i < 4; ++i)
            {
                EXPECT_EQ (formats[i].mFormat.mSampleRate, rates[i]);
                EXPECT_EQ (formats[i].mFormat.mChannelsPerFrame, 24u);
                EXPECT_EQ (formats[i].mSampleRateRange.mMinimum, rates[i]);
                EXPECT_EQ (formats[i].mSampleRateRange.mMaximum, rates[i]);
            }
            // Two entries need 112 bytes, so 111 bytes hold one, and the reported size is 56.
            EXPECT_EQ (d.get (stream, selector, kGlobal, formats, 111, &size), 0);
            EXPECT_EQ (size, 56u);
        }

        const AudioObjectPropertySelector all[] = {
            kAudioObjectPropertyBaseClass,         kAudioObjectPropertyClass,
            kAudioObjectPropertyOwner,             kAudioObjectPropertyName,
            kAudioObjectPropertyOwnedObjects,      kAudioStreamPropertyIsActive,
            kAudioStreamPropertyDirection,         kAudioStreamPropertyTerminalType,
            kAudioStreamPropertyStartingChannel,   kAudioStreamPropertyLatency,
            kAudioStreamPropertyVirtualFormat,     kAudioStreamPropertyPhysicalFormat,
            kAudioStreamPropertyAvailableVirtualFormats, kAudioStreamPropertyAvailablePhysicalFormats,
        };
        for (auto selector : all)
            sizeRead (stream, selector, kGlobal);
        EXPECT_FALSE (d.has (stream, kAudioDevicePropertyNominalSampleRate));
        EXPECT_FALSE (d.has (stream, kAudioDevicePropertyStreams));
    }
}

// Only the rate of a format may change; the request goes to the server as the rate's index.
TEST_F (Properties, FormatSetAcceptsOnlyOurFormatAndAsksForItsRate)
{
    ASSERT_EQ (d.addDevice ("two\tTwo\t2"), 0);
    const AudioObjectID device = d.deviceForUID ("two");
    const AudioObjectID output = device + 2;

    AudioStreamBasicDescription floatFormat {};
    floatFormat.mSampleRate = 96000;
    floatFormat.mFormatID = kAudioFormatLinearPCM;
    floatFormat.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    floatFormat.mChannelsPerFrame = 2;
    floatFormat.mBitsPerChannel = 32;
    AudioStreamBasicDescription nonInterleaved = floatFormat;
    nonInterleaved.mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
    AudioStreamBasicDescription integer16 = floatFormat;
    integer16.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    integer16.mBitsPerChannel = 16;
    AudioStreamBasicDescription threeChannels = floatFormat;
    threeChannels.mChannelsPerFrame = 3;
    AudioStreamBasicDescription oddRate = floatFormat;
    oddRate.mSampleRate = 32000;
    AudioStreamBasicDescription notPCM = floatFormat;
    notPCM.mFormatID = kAudioFormatAppleLossless;

    // The host is set to fail each rate request. A format the driver accepts therefore comes back
    // with this status, which shows it was sent on and that the host's answer is passed back.
    t.host.setRequestStatus (kAudioHardwareNotRunningError);
    struct Case
    {
        const char* what;
        const AudioStreamBasicDescription* format;
        UInt32 size;
        OSStatus expected;
    };
    // The format must be linear PCM with 32-bit float samples, the device's 2 channels and one of
    // the four listed rates. The non-interleaved flag does not matter, and a 39-byte value is
    // refused for size.
    const Case cases[] = {
        { "16-bit integer", &integer16, 40, kAudioDeviceUnsupportedFormatError },
        { "3 channels", &threeChannels, 40, kAudioDeviceUnsupportedFormatError },
        { "32000", &oddRate, 40, kAudioDeviceUnsupportedFormatError },
        { "not PCM", &notPCM, 40, kAudioDeviceUnsupportedFormatError },
        { "short", &floatFormat, 39, kAudioHardwareBadPropertySizeError },
        { "float 96000", &floatFormat, 40, kAudioHardwareNotRunningError },
        { "float 96000 non-interleaved", &nonInterleaved, 40, kAudioHardwareNotRunningError },
    };
    for (const auto& c : cases)
        for (auto selector : { kAudioStreamPropertyVirtualFormat, kAudioStreamPropertyPhysicalFormat })
            EXPECT_EQ (d.set (output, selector, c.format, c.size), c.expected) << c.what;

    const auto requests = t.host.requests();
    // Two accepted formats times two selectors make four requests, each for the device that owns
    // the stream. Action 3 is the index of 96000 in the rate list.
    ASSERT_EQ (requests.size(), 4u);
    for (const auto& r : requests)
    {
        EXPECT_EQ (r.device, device);
        EXPECT_EQ (r.action, 3u);
    }
    // The host refused every request, so the rate stays at 48000.
    EXPECT_EQ (d.f64 (device, kAudioDevicePropertyNominalSampleRate), 48000.0);
}

TEST_F (Properties, ActiveFlagIsStoredAsABooleanAndReportedWhenItChanges)
{
    auto setActive = [&] (AudioObjectID stream, UInt32 value) {
        return d.set (stream, kAudioStreamPropertyIsActive, &value, sizeof (value));
    };
    auto reports = [&] (AudioObjectID stream) {
        Dispatch_WaitIdle();
        return t.host.changesOf (stream, kAudioStreamPropertyIsActive);
    };

    // Any nonzero value is stored as 1. The stream was already active, so nothing is reported.
    EXPECT_EQ (setActive (3, 5), 0);
    EXPECT_EQ (d.u32 (3, kAudioStreamPropertyIsActive), 1u);
    EXPECT_EQ (reports (3), 0);

    // Only a real change is reported: 1 to 0 reports, a repeated 0 does not, and 7 (stored as 1)
    // reports again. The other stream is never touched.
    EXPECT_EQ (setActive (3, 0), 0);
    EXPECT_EQ (d.u32 (3, kAudioStreamPropertyIsActive), 0u);
    EXPECT_EQ (d.u32 (4, kAudioStreamPropertyIsActive), 1u);
    EXPECT_EQ (reports (3), 1);
    EXPECT_EQ (setActive (3, 0), 0);
    EXPECT_EQ (reports (3), 1);
    EXPECT_EQ (setActive (3, 7), 0);
    EXPECT_EQ (d.u32 (3, kAudioStreamPropertyIsActive), 1u);
    EXPECT_EQ (reports (3), 2);
    EXPECT_EQ (reports (4), 0);

    UInt16 small = 0;
    // The flag must be set with 4 bytes, so a 2-byte value is refused.
    EXPECT_EQ (d.set (4, kAudioStreamPropertyIsActive, &small, sizeof (small)), kAudioHardwareBadPropertySizeError);
    // Direction is not settable, so the selector is rejected as unknown before the short size is
    // checked.
    EXPECT_EQ (d.set (4, kAudioStreamPropertyDirection, &small, 4), kAudioHardwareUnknownPropertyError);
}

TEST_F (Properties, RetiredDeviceAnswersNothing)
{
    ASSERT_EQ (d.addDevice ("short\tShort\t2"), 0);
    const AudioObjectID device = d.deviceForUID ("short");
    ASSERT_EQ (d.u32 (device, kAudioDevicePropertyDeviceIsAlive), 1u);
    ASSERT_EQ (d.removeDevice ("short"), 0);

    // The device and both its streams stop answering: no class, no alive flag, and no set of the
    // rate.
    for (AudioObjectID id : { device, device + 1, device + 2 })
    {
        EXPECT_FALSE (d.has (id, kAudioObjectPropertyClass)) << id;
        UInt32 value = 0, size = 0;
        EXPECT_EQ (d.get (id, kAudioDevicePropertyDeviceIsAlive, kGlobal, &value, 4, &size),
                   kAudioHardwareUnknownPropertyError);
        EXPECT_EQ (d.get (id, kAudioObjectPropertyClass, kGlobal, &value, 4, &size),
                   kAudioHardwareUnknownPropertyError);
        const Float64 rate = 44100;
        EXPECT_EQ (d.set (id, kAudioDevicePropertyNominalSampleRate, &rate, 8), kAudioHardwareUnknownPropertyError);
    }
}
