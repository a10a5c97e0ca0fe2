// The server's property half with two fake drivers that number their objects alike: object IDs
// are translated both ways, strings cross as copies, the system object lists and translates.
#include "FakeDriver.h"
#include "ServerTestSupport.h"

#include <platform/AudioServer.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

class ServerProperties : public ::testing::Test
{
protected:
    // Drivers stay loaded for the life of the process, as in the real server.
    static void SetUpTestSuite()
    {
        a = new FakeDriver("fake-a");
        b = new FakeDriver("fake-b");
        // Each driver is registered under its own bundle ID, and the server hands back a client ID
        // for the plug-in. The device IDs come from translating each driver's device UID.
        ASSERT_EQ(AudioServer_AddDriver(a->ref(), "test.fake.a", &plugInA), 0);
        ASSERT_EQ(AudioServer_AddDriver(b->ref(), "test.fake.b", &plugInB), 0);
        deviceA = translate(kAudioHardwarePropertyTranslateUIDToDevice, "fake-a");
        deviceB = translate(kAudioHardwarePropertyTranslateUIDToDevice, "fake-b");
    }

    static inline FakeDriver* a = nullptr;
    static inline FakeDriver* b = nullptr;
    // Client-side IDs, filled once by SetUpTestSuite and shared by every test.
    static inline AudioObjectID plugInA = 0, plugInB = 0, deviceA = 0, deviceB = 0;
};

TEST_F(ServerProperties, DriversWithTheSameObjectIDsAreTranslatedApart)
{
    // All four IDs must be real (not 0, not the system object) and distinct, even though both
    // drivers number their own objects alike.
    const AudioObjectID ids[] = { plugInA, plugInB, deviceA, deviceB };
    for (AudioObjectID id : ids)
    {
        EXPECT_NE(id, kAudioObjectUnknown);
        EXPECT_NE(id, kAudioObjectSystemObject);
        // A count of 1 means no other entry equals this ID.
        EXPECT_EQ(std::count(std::begin(ids), std::end(ids), id), 1) << id;
    }

    // Each client ID reaches its own driver under that driver's own number.
    Float64 rate = 0;
    // Cleared first, so a value left over from an earlier call cannot hide a call that went
    // wrongly to b.
    b->lastObjectID = 0;
    ASSERT_EQ(getValue(deviceA, kAudioDevicePropertyNominalSampleRate, rate), 0);
    // Driver a saw its own number kDevice, not the client ID deviceA.
    EXPECT_EQ(a->lastObjectID.load(), FakeDriver::kDevice);
    EXPECT_EQ(b->lastObjectID.load(), 0u);

    const auto devices = getIDs(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    EXPECT_NE(std::find(devices.begin(), devices.end(), deviceA), devices.end());
    EXPECT_NE(std::find(devices.begin(), devices.end(), deviceB), devices.end());
    const auto plugIns = getIDs(kAudioObjectSystemObject, kAudioHardwarePropertyPlugInList);
    EXPECT_NE(std::find(plugIns.begin(), plugIns.end(), plugInA), plugIns.end());
    EXPECT_NE(std::find(plugIns.begin(), plugIns.end(), plugInB), plugIns.end());
}

TEST_F(ServerProperties, ObjectIDsInResultsComeBackAsClientIDs)
{
    AudioObjectID owner = 0;
    ASSERT_EQ(getValue(deviceB, kAudioObjectPropertyOwner, owner), 0);
    // The driver's owner answer is turned back into the client ID of plug-in b.
    EXPECT_EQ(owner, plugInB);
    ASSERT_EQ(getValue(plugInB, kAudioObjectPropertyOwner, owner), 0);
    EXPECT_EQ(owner, kAudioObjectUnknown); // 0 stays 0

    // The stream list, each stream's owner and the plug-in's device list all come back as client
    // IDs.
    const auto inputs = getIDs(deviceA, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput);
    ASSERT_EQ(inputs.size(), 1u);
    ASSERT_EQ(getValue(inputs[0], kAudioObjectPropertyOwner, owner), 0);
    EXPECT_EQ(owner, deviceA);
    EXPECT_EQ(getIDs(plugInA, kAudioPlugInPropertyDeviceList), std::vector<AudioObjectID> { deviceA });
}

TEST_F(ServerProperties, TranslationsOfTheSystemObject)
{
    EXPECT_EQ(translate(kAudioHardwarePropertyTranslateBundleIDToPlugIn, "test.fake.a"), plugInA);
    EXPECT_EQ(translate(kAudioHardwarePropertyTranslateBundleIDToPlugIn, "test.fake.b"), plugInB);
    // Bundle IDs match exactly, so a difference only in letter case gives no plug-in.
    EXPECT_EQ(translate(kAudioHardwarePropertyTranslateBundleIDToPlugIn, "test.fake.A"), kAudioObjectUnknown);
    // translate ignores the status and leaves 0 on failure, so this shows only that no ID came
    // back.
    EXPECT_EQ(translate(kAudioHardwarePropertyTranslateUIDToDevice, "no-such-uid"), kAudioObjectUnknown);

    // The qualifier must be one string reference.
    const auto address = globalAddress(kAudioHardwarePropertyTranslateUIDToDevice);
    // A UInt32 qualifier is smaller than the string reference the translation needs, so the call
    // fails with a bad size.
    UInt32 shortQualifier = 0;
    AudioObjectID id = 0;
    UInt32 size = sizeof id;
    EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, sizeof shortQualifier, &shortQualifier,
                                         &size, &id),
              kAudioHardwareBadPropertySizeError);
}

TEST_F(ServerProperties, RefusesWhatNoObjectAnswers)
{
    const auto address = globalAddress(kAudioObjectPropertyClass);
    AudioClassID classID = 0;
    UInt32 size = sizeof classID;
    // A driver's own number is not a client ID.
    EXPECT_FALSE(AudioObjectHasProperty(FakeDriver::kDevice, &address));
    // The same raw number is refused as a bad object when read.
    EXPECT_EQ(AudioObjectGetPropertyData(FakeDriver::kDevice, &address, 0, nullptr, &size, &classID),
              kAudioHardwareBadObjectError);
    // A null address is an illegal operation rather than an unknown property.
    EXPECT_EQ(AudioObjectGetPropertyData(deviceA, nullptr, 0, nullptr, &size, &classID),
              kAudioHardwareIllegalOperationError);

    const auto unknown = globalAddress(kAudioDevicePropertyIcon);
    // The system object does not answer the icon selector.
    EXPECT_FALSE(AudioObjectHasProperty(kAudioObjectSystemObject, &unknown));
    EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, &unknown, 0, nullptr, &size, &classID),
              kAudioHardwareUnknownPropertyError);
    const auto devices = globalAddress(kAudioHardwarePropertyDevices);
    // The device list is not writable on the system object; any non-zero status passes.
    EXPECT_NE(AudioObjectSetPropertyData(kAudioObjectSystemObject, &devices, 0, nullptr, sizeof classID, &classID), 0);
}

TEST_F(ServerProperties, CustomStringReachesTheDriverAsACopy)
{
    CFStringRef value = CFStringCreateWithCString(kCFAllocatorDefault, "uid\tname\t2", kCFStringEncodingUTF8);
    const auto address = globalAddress(FakeDriver::kCustomString);
    ASSERT_EQ(AudioObjectSetPropertyData(plugInA, &address, 0, nullptr, sizeof value, &value), 0);
    // The driver received a different CFString object with the same text, so the server passes a
    // copy.
    EXPECT_NE(a->customPointer, value);
    EXPECT_EQ(a->customText, "uid\tname\t2");
    EXPECT_EQ(a->customRetainCount, 1); // held by nobody but the call
    // The caller's string is back to one reference, so the server kept none of its own.
    EXPECT_EQ(CFGetRetainCount(value), 1);
    CFRelease(value);
}

TEST_F(ServerProperties, StringResultsAreTheCallersOwnObjects)
{
    CFStringRef name = nullptr;
    ASSERT_EQ(getValue(deviceA, kAudioObjectPropertyName, name), 0);
    ASSERT_NE(name, nullptr);
    // The caller gets a new string object, not the driver's own.
    EXPECT_NE(name, a->name);
    EXPECT_EQ(text(name), "Fake device");
    // A count of 1 means the caller holds the only reference and must release it.
    EXPECT_EQ(CFGetRetainCount(name), 1);
    EXPECT_EQ(CFGetRetainCount(a->name), 1); // the driver's reference for the caller was given back
    CFRelease(name);
}

TEST_F(ServerProperties, DriverNotificationsAreCounted)
{
    const auto inputs = getIDs(deviceA, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput);
    ASSERT_EQ(inputs.size(), 1u);
    const AudioObjectPropertyAddress changed[] = { globalAddress(kAudioStreamPropertyIsActive) };
    // Counts are kept per client object and selector. Starting at 0 assumes nothing earlier in the
    // process reported this change for this stream.
    EXPECT_EQ(AudioServer_CountPropertyChanges(inputs[0], kAudioStreamPropertyIsActive), 0u);
    // The driver reports the change under its own stream number, and the count then rises under
    // inputs[0], so notifications are translated to client IDs too.
    a->host->PropertiesChanged(a->host, FakeDriver::kInputStream, 1, changed);
    EXPECT_EQ(AudioServer_CountPropertyChanges(inputs[0], kAudioStreamPropertyIsActive), 1u);
}

TEST_F(ServerProperties, StorageIsKeptPerBundle)
{
    CFStringRef key = CFSTR("SampleRate");
    const double rate = 96000;
    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &rate);
    // Stored under a's bundle ID. The number is released right after, so storage must hold its own
    // reference.
    AudioServer_StoreValue("test.fake.a", key, number);
    CFRelease(number);

    CFPropertyListRef seen = nullptr;
    // Driver a reads the value back through its host; the result is a copy that the reader
    // releases.
    ASSERT_EQ(a->host->CopyFromStorage(a->host, key, &seen), 0);
    ASSERT_NE(seen, nullptr);
    double read = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(seen), kCFNumberFloat64Type, &read);
    EXPECT_EQ(read, 96000);
    CFRelease(seen);

    // The same key under b's bundle returns success with a null value, so storage is not shared
    // between bundles.
    ASSERT_EQ(b->host->CopyFromStorage(b->host, key, &seen), 0);
    EXPECT_EQ(seen, nullptr);
    b->host->WriteToStorage(b->host, key, CFSTR("x"));
    // What b wrote through its host reads back under b's bundle ID.
    CFPropertyListRef written = AudioServer_CopyStoredValue("test.fake.b", key);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(text(static_cast<CFStringRef>(written)), "x");
    CFRelease(written);
}

} // namespace
