/*
 * Implements the Core Audio hardware client calls with C linkage against one process-wide FakeHal
 * record, so the bridge links against these instead of the real server. Each call takes the
 * record's recursive mutex, then finds either the plug-in object, by comparing with plugInId, or a
 * device record, by id or UID. It answers from the fields a test has set and appends what was
 * asked to the request, rate, I/O and stream-usage lists. The one exception is UID lookup, which
 * runs the onDeviceLookup hook before taking the lock.
 */
#include "FakeHal.h"

#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

// Packs the four characters big-endian, with the first character in the top byte; each is cast
// through uint8_t so a character with its high bit set cannot sign-extend into the other bytes.
static constexpr AudioObjectPropertySelector fourCharCode (const char (&code)[5]) noexcept
{
    return (AudioObjectPropertySelector (uint8_t (code[0])) << 24) | (AudioObjectPropertySelector (uint8_t (code[1])) << 16)
         | (AudioObjectPropertySelector (uint8_t (code[2])) << 8) | AudioObjectPropertySelector (uint8_t (code[3]));
}

// The plug-in's add and remove selectors; AudioObjectSetPropertyData records each request under
// the same four characters followed by a space.
static const AudioObjectPropertySelector kAdd = fourCharCode ("vtAd");
static const AudioObjectPropertySelector kRemove = fourCharCode ("vtRm");

// A null reference gives an empty string. The buffer is sized to the worst-case UTF-8 byte count
// plus a terminator, and the returned std::string copies up to the first NUL.
static std::string toStdString (CFStringRef s)
{
    if (s == nullptr)
        return {};

    std::vector<char> buffer ((size_t) CFStringGetMaximumSizeForEncoding (CFStringGetLength (s), kCFStringEncodingUTF8) + 1);
    CFStringGetCString (s, buffer.data(), (CFIndex) buffer.size(), kCFStringEncodingUTF8);
    return buffer.data();
}

// A qualifier counts only when it is exactly one CFStringRef; any other size or a null pointer
// gives an empty string.
static std::string qualifierString (UInt32 size, const void* data)
{
    if (size != sizeof (CFStringRef) || data == nullptr)
        return {};

    return toStdString (*static_cast<const CFStringRef*> (data));
}

// A function-local static, so its construction is thread-safe and every call in the process shares
// one record.
FakeHal& FakeHal::get()
{
    static FakeHal instance;
    return instance;
}

void FakeHal::reset()
{
    const std::lock_guard<std::recursive_mutex> guard (mutex);
    plugInId = 7;
    driverBundleId.clear();
    hasAddProperty = hasRemoveProperty = true;
    addStatus = kAudioHardwareNoError;
    addCreatesDevice = false;
    devices.clear();
    // Restarting at 40 makes device ids repeat from one test to the next.
    nextId = 40;
    createIoProcFails = startFails = false;
    requests.clear();
    rateRequests.clear();
    ioCalls.clear();
    streamUsageWrites.clear();
    lastClientData = nullptr;
    onDeviceLookup = nullptr;
}

// Ids step by three, so the first devices after a reset get 40, 43 and 46. The returned reference
// points into the vector, so a later addDevice may reallocate and leave it dangling.
FakeDevice& FakeHal::addDevice (const std::string& uid)
{
    const std::lock_guard<std::recursive_mutex> guard (mutex);
    FakeDevice d;
    d.id = nextId;
    nextId += 3;
    d.uid = uid;
    devices.push_back (d);
    return devices.back();
}

// A linear search where the first match wins when UIDs repeat; the pointer lasts only until the
// next addDevice.
FakeDevice* FakeHal::device (const std::string& uid)
{
    for (auto& d : devices)
        if (d.uid == uid)
            return &d;

    return nullptr;
}

FakeDevice* FakeHal::device (AudioObjectID id)
{
    for (auto& d : devices)
        if (d.id == id)
            return &d;

    return nullptr;
}

//==============================================================================
extern "C" Boolean AudioObjectHasProperty (AudioObjectID object, const AudioObjectPropertyAddress* address)
{
    auto& hal = FakeHal::get();
    const std::lock_guard<std::recursive_mutex> guard (hal.mutex);

    // Only the plug-in object has properties. A plugInId of 0 means no driver is loaded, so even
    // object 0 answers false.
    if (object != hal.plugInId || hal.plugInId == 0)
        return false;

    return (address->mSelector == kAdd && hal.hasAddProperty) || (address->mSelector == kRemove && hal.hasRemoveProperty);
}

// Every property is reported as not settable.
extern "C" OSStatus AudioObjectIsPropertySettable (AudioObjectID, const AudioObjectPropertyAddress*, Boolean* settable)
{
    *settable = false;
    return kAudioHardwareUnknownPropertyError;
}

extern "C" OSStatus AudioObjectGetPropertyDataSize (AudioObjectID object,
                                                    const AudioObjectPropertyAddress* address,
                                                    UInt32,
                                                    const void*,
                                                    UInt32* outSize)
{
    auto& hal = FakeHal::get();
    const std::lock_guard<std::recursive_mutex> guard (hal.mutex);
    auto* d = hal.device (object);

    if (d == nullptr)
        return kAudioHardwareBadObjectError;

    // With the four default ranges, each AudioValueRange being two Float64 values, this is 4 × 16
    // = 64 bytes.
    if (address->mSelector == kAudioDevicePropertyAvailableNominalSampleRates)
    {
        *outSize = (UInt32) (d->ranges.size() * sizeof (AudioValueRange));
        return kAudioHardwareNoError;
    }

    if (address->mSelector == kAudioDevicePropertyIOProcStreamUsage)
    {
        *outSize = d->streamUsageSize;
        return kAudioHardwareNoError;
    }

    return kAudioHardwareUnknownPropertyError;
}

extern "C" OSStatus AudioObjectGetPropertyData (AudioObjectID object,
                                                const AudioObjectPropertyAddress* address,
                                                UInt32 qualifierSize,
                                                const void* qualifier,
                                                UInt32* ioSize,
                                                void* out)
{
    auto& hal = FakeHal::get();

    // The hook is copied under the lock and then run without it, so it may take the lock itself or
    // change the devices before the lookup. An unknown UID still succeeds, writing device id 0.
    if (object == kAudioObjectSystemObject && address->mSelector == kAudioHardwarePropertyTranslateUIDToDevice)
    {
        std::function<void()> hook;
        {
            const std::lock_guard<std::recursive_mutex> guard (hal.mutex);
            hook = hal.onDeviceLookup;
        }

        if (hook)
            hook();

        const std::lock_guard<std::recursive_mutex> guard (hal.mutex);
        auto* d = hal.device (qualifierString (qualifierSize, qualifier));
        *static_cast<AudioObjectID*> (out) = d != nullptr ? d->id : 0;
        *ioSize = sizeof (AudioObjectID);
        return kAudioHardwareNoError;
    }

    const std::lock_guard<std::recursive_mutex> guard (hal.mutex);

    // A matching bundle identifier yields plugInId, which is 0 when no driver is loaded.
    if (object == kAudioObjectSystemObject && address->mSelector == kAudioHardwarePropertyTranslateBundleIDToPlugIn)
    {
        const auto id = qualifierString (qualifierSize, qualifier);
        *static_cast<AudioObjectID*> (out) = id == hal.driverBundleId ? hal.plugInId : 0;
        *ioSize = sizeof (AudioObjectID);
        return kAudioHardwareNoError;
    }

    auto* d = hal.device (object);

    if (d == nullptr)
        return kAudioHardwareBadObjectError;

    switch (address->mSelector)
    {
        case kAudioDevicePropertyDeviceIsAlive:
            *static_cast<UInt32*> (out) = d->alive ? 1 : 0;
            *ioSize = sizeof (UInt32);
            return kAudioHardwareNoError;

        case kAudioDevicePropertyNominalSampleRate:
            // On failure nothing is written to out or ioSize.
            if (d->rateReadFails)
                return kAudioHardwareUnspecifiedError;

            *static_cast<Float64*> (out) = d->nominalRate;
            *ioSize = sizeof (Float64);
            return kAudioHardwareNoError;

        case kAudioDevicePropertyAvailableNominalSampleRates:
        {
            // Copies only as many ranges as the caller's buffer holds; with an ioSize of 32, two
            // of the four defaults are copied and ioSize shrinks to 32. With rangesReadFails the
            // copy still happens before the error is returned.
            const auto n = std::min ((size_t) *ioSize / sizeof (AudioValueRange), d->ranges.size());
            std::memcpy (out, d->ranges.data(), n * sizeof (AudioValueRange));
            *ioSize = (UInt32) (n * sizeof (AudioValueRange));
            return d->rangesReadFails ? kAudioHardwareUnspecifiedError : kAudioHardwareNoError;
        }

        case kAudioDevicePropertyIOProcStreamUsage:
        {
            // Fills in as many stream flags as fit, but reports the count it was told to.
            auto* usage = static_cast<AudioHardwareIOProcStreamUsage*> (out);
            // With the default size of 20 and mStreamIsOn at offset 12, fit is (20 − 12) / 4 = 2.
            // If streamsReported were 3, two flags would be set while mNumberStreams still says 3.
            // ioSize is left as given.
            const auto fit = (*ioSize - offsetof (AudioHardwareIOProcStreamUsage, mStreamIsOn)) / sizeof (UInt32);
            usage->mNumberStreams = d->streamsReported;
            UInt32* isOn = usage->mStreamIsOn;

            for (size_t k = 0; k < std::min ((size_t) d->streamsReported, fit); ++k)
                isOn[k] = 1;

            return kAudioHardwareNoError;
        }

        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

extern "C" OSStatus AudioObjectSetPropertyData (AudioObjectID object,
                                                const AudioObjectPropertyAddress* address,
                                                UInt32,
                                                const void*,
                                                UInt32 dataSize,
                                                const void* data)
{
    auto& hal = FakeHal::get();
    const std::lock_guard<std::recursive_mutex> guard (hal.mutex);

    // A request is recorded before any status is consulted, so a rejected add still appears in
    // requests. A remove always succeeds.
    if (object == hal.plugInId && hal.plugInId != 0 && (address->mSelector == kAdd || address->mSelector == kRemove))
    {
        if (dataSize != sizeof (CFStringRef))
            return kAudioHardwareBadPropertySizeError;

        const auto value = toStdString (*static_cast<const CFStringRef*> (data));
        const bool add = address->mSelector == kAdd;
        hal.requests.push_back ((add ? "vtAd " : "vtRm ") + value);

        if (! add)
            return kAudioHardwareNoError;

        if (hal.addStatus == kAudioHardwareNoError && hal.addCreatesDevice)
        {
            // The UID is the value up to the first tab, or the whole value when it has none; a
            // device is published only if no record already has that UID.
            const auto uid = value.substr (0, value.find ('\t'));

            if (hal.device (uid) == nullptr)
                hal.addDevice (uid);
        }

        return hal.addStatus;
    }

    auto* d = hal.device (object);

    if (d == nullptr)
        return kAudioHardwareBadObjectError;

    // Every rate write is recorded. The device reports the new rate only when applyRateRequests is
    // set; otherwise it keeps its old rate.
    if (address->mSelector == kAudioDevicePropertyNominalSampleRate)
    {
        const auto rate = *static_cast<const Float64*> (data);
        hal.rateRequests.push_back (rate);

        if (d->applyRateRequests)
            d->nominalRate = rate;

        return kAudioHardwareNoError;
    }

    if (address->mSelector == kAudioDevicePropertyIOProcStreamUsage)
    {
        const auto* usage = static_cast<const AudioHardwareIOProcStreamUsage*> (data);
        // Records as many flags as both mNumberStreams and the bytes after the header allow.
        const auto fit = (dataSize - offsetof (AudioHardwareIOProcStreamUsage, mStreamIsOn)) / sizeof (UInt32);
        const UInt32* isOn = usage->mStreamIsOn;
        hal.streamUsageWrites.push_back ({ object, address->mScope, usage->mIOProc,
                                           std::vector<UInt32> (isOn, isOn + std::min ((size_t) usage->mNumberStreams, fit)) });
        return kAudioHardwareNoError;
    }

    return kAudioHardwareUnknownPropertyError;
}

// The call is recorded even when it fails. The returned id is the proc pointer itself, and the
// client data is kept so a test can drive the callback as the server would.
extern "C" OSStatus AudioDeviceCreateIOProcID (AudioObjectID device, AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID* outId)
{
    auto& hal = FakeHal::get();
    const std::lock_guard<std::recursive_mutex> guard (hal.mutex);
    hal.ioCalls.push_back ("create " + std::to_string (device));

    if (hal.createIoProcFails || hal.device (device) == nullptr)
        return kAudioHardwareUnspecifiedError;

    hal.lastClientData = clientData;
    *outId = proc;
    return kAudioHardwareNoError;
}

// Records the call and always succeeds, whether or not the device exists.
extern "C" OSStatus AudioDeviceDestroyIOProcID (AudioObjectID device, AudioDeviceIOProcID)
{
    auto& hal = FakeHal::get();
    const std::lock_guard<std::recursive_mutex> guard (hal.mutex);
    hal.ioCalls.push_back ("destroy " + std::to_string (device));
    return kAudioHardwareNoError;
}

// Fails only when startFails is set; the device is not looked up.
extern "C" OSStatus AudioDeviceStart (AudioObjectID device, AudioDeviceIOProcID)
{
    auto& hal = FakeHal::get();
    const std::lock_guard<std::recursive_mutex> guard (hal.mutex);
    hal.ioCalls.push_back ("start " + std::to_string (device));
    return hal.startFails ? kAudioHardwareUnspecifiedError : kAudioHardwareNoError;
}

// Records the call and always succeeds.
extern "C" OSStatus AudioDeviceStop (AudioObjectID device, AudioDeviceIOProcID)
{
    auto& hal = FakeHal::get();
    const std::lock_guard<std::recursive_mutex> guard (hal.mutex);
    hal.ioCalls.push_back ("stop " + std::to_string (device));
    return kAudioHardwareNoError;
}
