// Entry point, reference count, initialisation, device clients and sample-rate changes.

#include "DriverClient.h"

#include <platform/VirtualClock.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Returns a CFUUID that the caller owns and must release; the intermediate string is released
// here.
CFUUIDRef Uuid (const char* text)
{
    CFStringRef s = CFStringCreateWithCString (nullptr, text, kCFStringEncodingUTF8);
    CFUUIDRef uuid = CFUUIDCreateFromString (nullptr, s);
    CFRelease (s);
    return uuid;
}

// Reads the reference count without changing it: AddRef raises it by one, and Release drops it
// again and returns the count that remains.
ULONG RefCount (const DriverClient& d)
{
    d.api().AddRef (d.ref);
    return d.api().Release (d.ref);
}
} // namespace

TEST (DriverEntry, FactoryAnswersOnlyTheServerPlugInType)
{
    DriverFactory factory = LoadFreshFactory (SendDriverExecutable());
    ASSERT_NE (factory, nullptr);

    void* driver = factory (nullptr, kAudioServerPlugInTypeUUID);
    ASSERT_NE (driver, nullptr);
    // The factory hands out the driver without adding a reference, so the count reads 0.
    EXPECT_EQ (RefCount (DriverClient (static_cast<AudioServerPlugInDriverRef> (driver))), 0u);

    CFUUIDRef fromText = Uuid ("443ABAB8-E7B3-491A-B985-BEB9187030DB");
    // A UUID built from text must yield the very same driver pointer, so repeated factory calls
    // share one driver.
    EXPECT_EQ (factory (nullptr, fromText), driver);
    CFRelease (fromText);

    // Only the plug-in type is answered: the driver interface, IUnknown and a null type all give
    // nullptr.
    EXPECT_EQ (factory (nullptr, kAudioServerPlugInDriverInterfaceUUID), nullptr);
    EXPECT_EQ (factory (nullptr, IUnknownUUID), nullptr);
    EXPECT_EQ (factory (nullptr, nullptr), nullptr);
}

TEST (DriverEntry, QueryInterfaceAddsAReferenceOnlyForTheTwoInterfaces)
{
    DriverClient d (LoadFreshDriver (SendDriverExecutable()));
    struct Case
    {
        CFUUIDRef uuid;
        HRESULT status;
        ULONG countAfter;
    };
    // The cases run in order on one driver and the count accumulates: 0 to 1 after IUnknown, 1 to
    // 2 after the driver interface, and it stays at 2 when the type UUID is refused.
    const Case cases[] = {
        { IUnknownUUID, S_OK, 1 },
        { kAudioServerPlugInDriverInterfaceUUID, S_OK, 2 },
        { kAudioServerPlugInTypeUUID, E_NOINTERFACE, 2 },
    };
    int untouched = 0;
    for (const auto& c : cases)
    {
        // out starts at a local sentinel, so a refusal can be seen to leave it untouched rather
        // than cleared.
        void* out = &untouched;
        EXPECT_EQ (d.api().QueryInterface (d.ref, CFUUIDGetUUIDBytes (c.uuid), &out), c.status);
        EXPECT_EQ (out, c.status == S_OK ? static_cast<void*> (d.ref) : &untouched);
        EXPECT_EQ (RefCount (d), c.countAfter);
    }

    void* out = nullptr;
    // other holds the same interface pointer at a different address, so only the reference's
    // address tells it apart; it is refused as a bad object, as is a null out pointer, and neither
    // call changes the count.
    AudioServerPlugInDriverInterface* other = *d.ref;
    EXPECT_EQ (d.api().QueryInterface (&other, CFUUIDGetUUIDBytes (IUnknownUUID), &out), kAudioHardwareBadObjectError);
    EXPECT_EQ (d.api().QueryInterface (d.ref, CFUUIDGetUUIDBytes (IUnknownUUID), nullptr),
               kAudioHardwareBadObjectError);
    EXPECT_EQ (RefCount (d), 2u);
}

TEST (DriverEntry, ReleaseStopsAtZero)
{
    DriverClient d (LoadFreshDriver (SendDriverExecutable()));
    // Release on a count already at 0 returns 0 rather than wrapping, both here and again after
    // the two AddRef calls have been balanced.
    EXPECT_EQ (d.api().Release (d.ref), 0u);
    EXPECT_EQ (d.api().AddRef (d.ref), 1u);
    EXPECT_EQ (d.api().AddRef (d.ref), 2u);
    EXPECT_EQ (d.api().Release (d.ref), 1u);
    EXPECT_EQ (d.api().Release (d.ref), 0u);
    EXPECT_EQ (d.api().Release (d.ref), 0u);
}

// Every entry point refuses a reference that is not the driver's, each in its own way.
TEST (DriverEntry, WrongDriverReferenceIsRefusedEverywhere)
{
    DriverUnderTest t = StartDriver();
    ASSERT_EQ (t.initStatus, 0);
    const auto& api = t.driver.api();
    // copy has the driver's own vtable but lives at another address, so wrong passes any check of
    // the interface and fails only a check of the reference itself.
    AudioServerPlugInDriverInterface* copy = *t.driver.ref;
    AudioServerPlugInDriverRef wrong = &copy;

    const auto address = Address (kAudioObjectPropertyName);
    Boolean flag = false;
    UInt32 size = 0;
    Float64 sampleTime = 0;
    UInt64 hostTime = 0, seed = 0;
    AudioServerPlugInIOCycleInfo cycle {};
    float buffer[48] = {};
    // Tab-separated device text in the form addDevice takes, so SetPropertyData with kAddDevice
    // would create a device if the reference were accepted.
    CFStringRef value = CFSTR ("x\ty\t2");

    struct Case
    {
        const char* name;
        std::function<OSStatus()> call;
        OSStatus expected;
    };
    // Lifecycle and I/O calls answer bad object and property calls answer illegal operation;
    // CreateDevice and DestroyDevice are unsupported even with the right reference, and
    // AbortDeviceConfigurationChange returns 0 for any reference and arguments.
    const Case cases[] = {
        { "Initialize", [&] { return api.Initialize (wrong, t.host.ref()); }, kAudioHardwareBadObjectError },
        { "AddDeviceClient", [&] { return api.AddDeviceClient (wrong, 2, nullptr); }, kAudioHardwareBadObjectError },
        { "RemoveDeviceClient", [&] { return api.RemoveDeviceClient (wrong, 2, nullptr); },
          kAudioHardwareBadObjectError },
        { "PerformDeviceConfigurationChange",
          [&] { return api.PerformDeviceConfigurationChange (wrong, 2, 1, nullptr); }, kAudioHardwareBadObjectError },
        { "StartIO", [&] { return api.StartIO (wrong, 2, 0); }, kAudioHardwareBadObjectError },
        { "StopIO", [&] { return api.StopIO (wrong, 2, 0); }, kAudioHardwareBadObjectError },
        { "GetZeroTimeStamp", [&] { return api.GetZeroTimeStamp (wrong, 2, 0, &sampleTime, &hostTime, &seed); },
          kAudioHardwareBadObjectError },
        { "WillDoIOOperation",
          [&] { return api.WillDoIOOperation (wrong, 2, 0, kAudioServerPlugInIOOperationReadInput, &flag, &flag); },
          kAudioHardwareBadObjectError },
        { "BeginIOOperation", [&] { return api.BeginIOOperation (wrong, 2, 0, 0, 2, &cycle); },
          kAudioHardwareBadObjectError },
        { "DoIOOperation",
          [&] { return api.DoIOOperation (wrong, 2, 3, 0, kAudioServerPlugInIOOperationReadInput, 2, &cycle, buffer, nullptr); },
          kAudioHardwareBadObjectError },
        { "EndIOOperation", [&] { return api.EndIOOperation (wrong, 2, 0, 0, 2, &cycle); },
          kAudioHardwareBadObjectError },
        { "IsPropertySettable", [&] { return api.IsPropertySettable (wrong, 2, 0, &address, &flag); },
          kAudioHardwareIllegalOperationError },
        { "GetPropertyDataSize", [&] { return api.GetPropertyDataSize (wrong, 2, 0, &address, 0, nullptr, &size); },
          kAudioHardwareIllegalOperationError },
        { "GetPropertyData",
          [&] { return api.GetPropertyData (wrong, 2, 0, &address, 0, nullptr, sizeof (value), &size, &value); },
          kAudioHardwareIllegalOperationError },
        { "SetPropertyData",
          [&] {
              const auto add = Address (kAddDevice);
              return api.SetPropertyData (wrong, 1, 0, &add, 0, nullptr, sizeof (value), &value);
          },
          kAudioHardwareIllegalOperationError },
        { "CreateDevice", [&] { return api.CreateDevice (t.driver.ref, nullptr, nullptr, nullptr); },
          kAudioHardwareUnsupportedOperationError },
        { "DestroyDevice", [&] { return api.DestroyDevice (t.driver.ref, 2); }, kAudioHardwareUnsupportedOperationError },
        { "AbortDeviceConfigurationChange", [&] { return api.AbortDeviceConfigurationChange (wrong, 99, 9, nullptr); },
          0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.call(), c.expected) << c.name;

    // HasProperty has no status to return, so it answers false, and AddRef and Release on the
    // wrong reference answer 0.
    EXPECT_FALSE (api.HasProperty (wrong, 2, 0, &address));
    EXPECT_EQ (api.AddRef (wrong), 0u);
    EXPECT_EQ (api.Release (wrong), 0u);
    // The refused add-device request created nothing: only the default device 2 is listed.
    EXPECT_EQ (t.driver.devices(), (std::vector<AudioObjectID> { 2 }));
}

// The default device's identity comes from the flavour the driver was built as.
TEST (DriverEntry, EachFlavourPublishesItsDefaultDevice)
{
    struct Case
    {
        const char* executable;
        const char* uid;
        const char* name;
        const char* model;
    };
    const Case cases[] = {
        { SendDriverExecutable(), "Vantrel_Send_UID", "Vantrel Send", "Vantrel_Send_Model_UID" },
        { ReturnDriverExecutable(), "Vantrel_Return_UID", "Vantrel Return", "Vantrel_Return_Model_UID" },
    };
    for (const auto& c : cases)
    {
        DriverUnderTest t = StartDriver (c.executable);
        ASSERT_EQ (t.initStatus, 0);
        const DriverClient& d = t.driver;
        // Each flavour publishes only its default device, as object 2, with its input and output
        // streams as objects 3 and 4 at 48000 Hz, and raises no change notification while
        // starting.
        EXPECT_EQ (d.devices(), (std::vector<AudioObjectID> { 2 }));
        EXPECT_EQ (d.string (2, kAudioDevicePropertyDeviceUID), c.uid);
        EXPECT_EQ (d.string (2, kAudioObjectPropertyName), c.name);
        EXPECT_EQ (d.string (2, kAudioDevicePropertyModelUID), c.model);
        EXPECT_EQ (d.string (3, kAudioObjectPropertyName), std::string (c.name) + " Input");
        EXPECT_EQ (d.string (4, kAudioObjectPropertyName), std::string (c.name) + " Output");
        EXPECT_EQ (d.list (2, kAudioDevicePropertyStreams), (std::vector<UInt32> { 3, 4 }));
        EXPECT_EQ (d.deviceForUID (c.uid), 2u);
        EXPECT_EQ (d.f64 (2, kAudioDevicePropertyNominalSampleRate), 48000.0);
        EXPECT_TRUE (t.host.changes().empty());
    }
}

// Only a stored number equal to one of the four rates is taken.
TEST (DriverEntry, DefaultDeviceStartsAtTheStoredRateWhenItIsValid)
{
    struct Case
    {
        const char* what;
        CFPropertyListRef stored;
        Float64 expected;
    };
    // A Float64 or integer number equal to 44100, 88200 or 96000 is taken; 44100.5 is a number but
    // not a listed rate, and a string or nothing stored is ignored, so each of these falls back to
    // 48000.
    const Float64 r96000 = 96000.0, r44100 = 44100.0, rOdd = 44100.5;
    const SInt32 i88200 = 88200;
    const Case cases[] = {
        { "96000", CFNumberCreate (nullptr, kCFNumberFloat64Type, &r96000), 96000.0 },
        { "44100", CFNumberCreate (nullptr, kCFNumberFloat64Type, &r44100), 44100.0 },
        { "88200 as an integer", CFNumberCreate (nullptr, kCFNumberSInt32Type, &i88200), 88200.0 },
        { "44100.5", CFNumberCreate (nullptr, kCFNumberFloat64Type, &rOdd), 48000.0 },
        { "a string", CFSTR ("96000"), 48000.0 },
        { "nothing", nullptr, 48000.0 },
    };
    for (const auto& c : cases)
    {
        FakeHost& host = FakeHost::make();
        if (c.stored != nullptr)
        {
            host.store ("SampleRate", c.stored);
            CFRelease (c.stored);
        }
        DriverUnderTest t = StartDriver (host);
        ASSERT_EQ (t.initStatus, 0) << c.what;
        // Each start reads the stored rate from host storage exactly once.
        EXPECT_EQ (host.copyFromStorageCalls(), 1) << c.what;
        EXPECT_EQ (t.driver.f64 (2, kAudioDevicePropertyNominalSampleRate), c.expected) << c.what;

        // The input stream's virtual format carries the same rate, so the stream follows the
        // device's starting rate.
        AudioStreamBasicDescription format {};
        UInt32 size = 0;
        EXPECT_EQ (t.driver.get (3, kAudioStreamPropertyVirtualFormat, kAudioObjectPropertyScopeGlobal, &format,
                                 sizeof (format), &size),
                   0);
        EXPECT_EQ (format.mSampleRate, c.expected) << c.what;
    }
}

TEST (DriverEntry, AddDeviceClientAcceptsOnlyLiveDevices)
{
    DriverUnderTest t = StartDriver();
    const DriverClient& d = t.driver;
    ASSERT_EQ (d.addDevice ("gone\tGone\t2"), 0);
    const AudioObjectID gone = d.deviceForUID ("gone");
    ASSERT_EQ (d.removeDevice ("gone"), 0);

    struct Case
    {
        AudioObjectID id;
        OSStatus expected;
    };
    // Only a live device takes a client: 3 is a stream, 1 is the object that takes add-device
    // requests, gone was removed and 999 never existed; RemoveDeviceClient answers 0 for every one
    // of them.
    const Case cases[] = { { 2, 0 }, { 3, kAudioHardwareBadObjectError }, { 1, kAudioHardwareBadObjectError },
                           { gone, kAudioHardwareBadObjectError }, { 999, kAudioHardwareBadObjectError } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (d.api().AddDeviceClient (d.ref, c.id, nullptr), c.expected) << c.id;
        EXPECT_EQ (d.api().RemoveDeviceClient (d.ref, c.id, nullptr), 0) << c.id;
    }
}

// A rate set only asks the server; the rate changes when the server performs the change.
TEST (DriverEntry, RateRequestsGoToTheServerWithTheRateIndex)
{
    DriverUnderTest t = StartDriver();
    const DriverClient& d = t.driver;

    // Setting the rate the device already has succeeds without a request, and a rate outside the
    // four is refused before the server is asked.
    EXPECT_EQ (d.setRate (2, 48000.0), 0);
    EXPECT_EQ (d.setRate (2, 32000.0), kAudioHardwareIllegalOperationError);
    EXPECT_TRUE (t.host.requests().empty());

    // The host's status is passed back as the result, yet the refused 96000 request is still
    // recorded, which is why three requests are seen below.
    t.host.setRequestStatus (kAudioHardwareNotRunningError);
    EXPECT_EQ (d.setRate (2, 96000.0), kAudioHardwareNotRunningError);
    t.host.setRequestStatus (0);
    EXPECT_EQ (d.setRate (2, 44100.0), 0);
    EXPECT_EQ (d.setRate (2, 88200.0), 0);

    const auto requests = t.host.requests();
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[0].device, 2u);
    // The action is the rate's index: 96000 is 3, 44100 is 0 and 88200 is 2, which leaves 1 for
    // 48000.
    EXPECT_EQ (requests[0].action, 3u);
    EXPECT_EQ (requests[1].action, 0u);
    EXPECT_EQ (requests[2].action, 2u);
    // No change has been performed yet, so the nominal rate is still 48000.
    EXPECT_EQ (d.f64 (2, kAudioDevicePropertyNominalSampleRate), 48000.0);
}

TEST (DriverEntry, PerformedRateChangeIsStoredOnlyForTheDefaultDevice)
{
    DriverUnderTest t = StartDriver();
    const DriverClient& d = t.driver;
    const auto& api = d.api();
    ASSERT_EQ (d.addDevice ("named\tNamed\t2"), 0);
    const AudioObjectID named = d.deviceForUID ("named");
    Dispatch_WaitIdle();
    const size_t notificationsBefore = t.host.changes().size();

    // Action 4 lies past the four rates and gives bad device before the object is checked, so 999
    // with action 4 is a bad device while 999 with action 1 is a bad object, as is stream 3.
    EXPECT_EQ (api.PerformDeviceConfigurationChange (d.ref, 999, 4, nullptr), kAudioHardwareBadDeviceError);
    EXPECT_EQ (api.PerformDeviceConfigurationChange (d.ref, 2, 4, nullptr), kAudioHardwareBadDeviceError);
    EXPECT_EQ (api.PerformDeviceConfigurationChange (d.ref, 3, 1, nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ (api.PerformDeviceConfigurationChange (d.ref, 999, 1, nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ (t.host.stored ("SampleRate"), nullptr);

    // A named device takes the new rate, here 96000 for action 3, but only the default device's
    // rate is written to storage.
    EXPECT_EQ (api.PerformDeviceConfigurationChange (d.ref, named, 3, nullptr), 0);
    EXPECT_EQ (d.f64 (named, kAudioDevicePropertyNominalSampleRate), 96000.0);
    EXPECT_EQ (t.host.stored ("SampleRate"), nullptr);

    EXPECT_EQ (api.PerformDeviceConfigurationChange (d.ref, 2, 2, nullptr), 0);
    EXPECT_EQ (d.f64 (2, kAudioDevicePropertyNominalSampleRate), 88200.0);
    CFPropertyListRef stored = t.host.stored ("SampleRate");
    ASSERT_NE (stored, nullptr);
    // The default device stores its rate as a Float64 CFNumber, a form the start-up read accepts.
    ASSERT_EQ (CFGetTypeID (stored), CFNumberGetTypeID());
    Float64 value = 0;
    EXPECT_TRUE (CFNumberGetValue (static_cast<CFNumberRef> (stored), kCFNumberFloat64Type, &value));
    EXPECT_EQ (value, 88200.0);
    // After the queue drains no new notification has appeared, so performing a change announces
    // nothing by itself.
    Dispatch_WaitIdle();
    EXPECT_EQ (t.host.changes().size(), notificationsBefore);
}

// Until Initialize has run there is no queue to announce a device on, so named devices
// can be neither made nor removed.
TEST (DriverEntry, NamedDeviceRequestsAreRefusedBeforeInitialize)
{
    EnsureVirtualClock();
    DriverClient d (LoadFreshDriver (SendDriverExecutable()));
    EXPECT_EQ (d.addDevice ("early\tEarly\t2"), kAudioHardwareIllegalOperationError);
    EXPECT_EQ (d.removeDevice ("early"), kAudioHardwareIllegalOperationError);
    // Before Initialize not even the default device is listed.
    EXPECT_TRUE (d.devices().empty());

    FakeHost& host = FakeHost::make();
    ASSERT_EQ (d.api().Initialize (d.ref, host.ref()), 0);
    EXPECT_EQ (d.addDevice ("early\tEarly\t2"), 0);
    // After Initialize the default device is 2 and the first named device gets 100.
    EXPECT_EQ (d.devices(), (std::vector<AudioObjectID> { 2, 100 }));
}
