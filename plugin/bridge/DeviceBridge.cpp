#include "bridge/DeviceBridge.h"

#include "flavour/Flavour.h"

#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

//==============================================================================
static constexpr AudioObjectPropertySelector fourCharCode (const char (&code)[5]) noexcept
{
    return (AudioObjectPropertySelector (uint8_t (code[0])) << 24) | (AudioObjectPropertySelector (uint8_t (code[1])) << 16)
         | (AudioObjectPropertySelector (uint8_t (code[2])) << 8) | AudioObjectPropertySelector (uint8_t (code[3]));
}

// The driver's custom properties on its plug-in object: create or renew a named device, remove it.
static constexpr AudioObjectPropertySelector kAddDeviceSelector = fourCharCode ("vtAd");
static constexpr AudioObjectPropertySelector kRemoveDeviceSelector = fourCharCode ("vtRm");

// The bridge's callback only uses one direction; the other direction's streams are switched off
// for it, so the server does not prepare buffers nobody reads.
static constexpr AudioObjectPropertyScope kUnusedStreamScope =
    Flavour::kIsReturn ? kAudioObjectPropertyScopeOutput : kAudioObjectPropertyScopeInput;

// The client FIFO's rate on the device's side: the reader in Send, the writer in Return.
static std::atomic<double>& deviceSideRate (BridgeClient& client) noexcept
{
    if constexpr (Flavour::kIsReturn)
        return client.fifo.writerRate;
    else
        return client.fifo.readerRate;
}

static AudioObjectPropertyAddress globalAddress (AudioObjectPropertySelector selector) noexcept
{
    return { selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
}

namespace
{
// A CFString made from a juce::String for the length of one call.
struct ScopedCFString
{
    explicit ScopedCFString (const juce::String& text)
        : ref (CFStringCreateWithCString (kCFAllocatorDefault, text.toRawUTF8(), kCFStringEncodingUTF8))
    {
    }

    ~ScopedCFString()
    {
        if (ref != nullptr)
            CFRelease (ref);
    }

    CFStringRef ref;

    JUCE_DECLARE_NON_COPYABLE (ScopedCFString)
};

struct ScopedPthreadLock
{
    explicit ScopedPthreadLock (pthread_mutex_t& m) : mutex (m) { pthread_mutex_lock (&mutex); }
    ~ScopedPthreadLock() { pthread_mutex_unlock (&mutex); }

    pthread_mutex_t& mutex;

    JUCE_DECLARE_NON_COPYABLE (ScopedPthreadLock)
};
} // namespace

// The flavour's default UID for an empty name; otherwise the named prefix followed by the
// lowercase hex of every UTF-8 byte, so the UID tells names apart exactly, case included.
static juce::String uidFor (const juce::String& trimmedName)
{
    if (trimmedName.isEmpty())
        return Flavour::kDefaultDeviceUid;

    static constexpr char digits[] = "0123456789abcdef";
    std::string uid (Flavour::kNamedUidPrefix);

    for (auto* p = trimmedName.toRawUTF8(); *p != 0; ++p)
    {
        const auto byte = (uint8_t) *p;
        uid += digits[byte >> 4];
        uid += digits[byte & 15];
    }

    return juce::String (uid);
}

// A tab in the name would add a field to the driver's tab-separated request and get every
// announce refused; other control characters have no business in a device name either.
static juce::String withControlCharactersAsSpaces (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        result += (c < 0x20 || c == 0x7f) ? juce::juce_wchar (' ') : c;
    }

    return result;
}

static double readNominalRate (AudioObjectID device)
{
    const auto address = globalAddress (kAudioDevicePropertyNominalSampleRate);
    Float64 rate = 0;
    UInt32 size = sizeof (rate);

    if (AudioObjectGetPropertyData (device, &address, 0, nullptr, &size, &rate) != kAudioHardwareNoError)
        return 0;

    return rate;
}

// The rate to ask for so that the device runs at hostRate: the host rate clamped into the first
// offered range within 0.5 Hz of it, or 0 when the device offers none (or the list cannot be read).
static double matchingOfferedRate (AudioObjectID device, double hostRate)
{
    const auto address = globalAddress (kAudioDevicePropertyAvailableNominalSampleRates);
    UInt32 size = 0;

    if (AudioObjectGetPropertyDataSize (device, &address, 0, nullptr, &size) != kAudioHardwareNoError || size == 0)
        return 0;

    std::vector<AudioValueRange> ranges (size / sizeof (AudioValueRange));

    if (ranges.empty())
        return 0;

    UInt32 readSize = (UInt32) (ranges.size() * sizeof (AudioValueRange));

    if (AudioObjectGetPropertyData (device, &address, 0, nullptr, &readSize, ranges.data()) != kAudioHardwareNoError)
        return 0;

    const auto returned = std::min (ranges.size(), (size_t) readSize / sizeof (AudioValueRange));

    for (size_t i = 0; i < returned; ++i)
    {
        const auto& range = ranges[i];

        if (range.mMinimum - 0.5 <= hostRate && hostRate <= range.mMaximum + 0.5)
            return std::clamp (hostRate, range.mMinimum, std::max (range.mMinimum, range.mMaximum));
    }

    return 0;
}

//==============================================================================
DeviceBridge::DeviceBridge (const juce::String& instanceName)
    : name (instanceName.trim()),
      uid (uidFor (name)),
      scratch ((size_t) (kScratchChannels * kScratchFrames), true)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init (&attributes);
    pthread_mutexattr_settype (&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init (&lock, &attributes);
    pthread_mutexattr_destroy (&attributes);

    for (int k = 0; k < kScratchChannels; ++k)
        scratchChannels[k] = scratch.get() + (size_t) (k * kScratchFrames);

    housekeeping();
    startTimer (kTimerPeriodMs);
}

DeviceBridge::~DeviceBridge()
{
    stopTimer();

    {
        // A tick that the message thread began before the timer stopped finishes first. Only the
        // tick itself is waited for, never the message thread, which may be blocked on this one.
        const std::lock_guard<std::mutex> tick (tickLock);

        stopIoProc();

        if (name.isNotEmpty() && channelsNeeded.load (std::memory_order_relaxed) > 0)
            announce (false);
    }

    pthread_mutex_destroy (&lock);
}

//==============================================================================
DeviceBridge::Registry& DeviceBridge::registry()
{
    static Registry instance;
    return instance;
}

std::shared_ptr<DeviceBridge> DeviceBridge::named (const juce::String& trimmedName)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);

    for (auto it = r.bridges.begin(); it != r.bridges.end();)
        it = it->second.expired() ? r.bridges.erase (it) : std::next (it);

    auto& entry = r.bridges[trimmedName];

    if (auto live = entry.lock())
        return live;

    std::shared_ptr<DeviceBridge> bridge (new DeviceBridge (trimmedName));
    entry = bridge;
    return bridge;
}

//==============================================================================
void DeviceBridge::add (BridgeClient* client)
{
    {
        const ScopedPthreadLock guard (lock);
        clients.addIfNotAlreadyThere (client);
    }

    storeDeviceRateInClients (deviceRate.load());
}

void DeviceBridge::remove (BridgeClient* client)
{
    const ScopedPthreadLock guard (lock);
    clients.removeAllInstancesOf (client);
}

void DeviceBridge::storeDeviceRateInClients (double rate)
{
    const ScopedPthreadLock guard (lock);

    if (clients.isEmpty() || rate <= 0)
        return;

    for (auto* client : clients)
        deviceSideRate (*client).store (rate);
}

juce::String DeviceBridge::displayName() const
{
    if (name.isEmpty())
        return Flavour::kPluginName;

    return juce::String (Flavour::kPluginName) + " (" + name + ")";
}

//==============================================================================
void DeviceBridge::timerCallback()
{
    housekeeping();
}

void DeviceBridge::housekeeping()
{
    const std::lock_guard<std::mutex> tick (tickLock);

    if (name.isNotEmpty())
    {
        {
            const ScopedPthreadLock guard (lock);

            if (! clients.isEmpty())
            {
                int largest = 0;

                for (auto* client : clients)
                    largest = std::max (largest, (int) client->fifo.numChannels);

                if (largest > 0 && largest != channelsNeeded.load (std::memory_order_relaxed))
                {
                    channelsNeeded.store (largest, std::memory_order_relaxed);
                    announceTicks = 1000; // announce on this tick
                }
            }
        }

        if (channelsNeeded.load (std::memory_order_relaxed) == 0)
        {
            status.store (BridgeStatus::idle);
            return;
        }

        // Renew every 10th tick (3 s), well within the driver's 60 s lease.
        const auto ticks = announceTicks;
        announceTicks = ticks + 1;

        if (ticks >= kAnnounceEveryTicks - 1)
        {
            announceTicks = 0;
            announceFailed = ! announce (true);
        }
    }

    const auto device = findDevice();

    if (device != deviceId)
    {
        stopIoProc();
        deviceId = device;
        lastRateRequest = 0;
    }

    if (device == 0)
    {
        status.store (name.isNotEmpty() && announceFailed ? BridgeStatus::needsNewerDriver : BridgeStatus::notFound);
        return;
    }

    int numClients = 0;
    {
        const ScopedPthreadLock guard (lock);
        numClients = clients.size();
    }

    const auto current = followRate (numClients);

    if (current > 0 && current != deviceRate.load())
        deviceRate.store (current);

    storeDeviceRateInClients (deviceRate.load());

    int32_t newStatus = BridgeStatus::idle;

    if (numClients == 0)
        stopIoProc();
    else if (ioProcId != nullptr || startIoProc())
        newStatus = BridgeStatus::running;
    else
        newStatus = BridgeStatus::startFailed;

    status.store (newStatus);
}

AudioObjectID DeviceBridge::findDevice() const
{
    const ScopedCFString uidString (uid);

    if (uidString.ref == nullptr)
        return 0;

    auto address = globalAddress (kAudioHardwarePropertyTranslateUIDToDevice);
    const CFStringRef qualifier = uidString.ref;
    AudioObjectID device = 0;
    UInt32 size = sizeof (device);

    if (AudioObjectGetPropertyData (kAudioObjectSystemObject, &address, sizeof (qualifier), &qualifier, &size, &device)
            != kAudioHardwareNoError
        || device == 0)
        return 0;

    address = globalAddress (kAudioDevicePropertyDeviceIsAlive);
    UInt32 alive = 0;
    size = sizeof (alive);

    if (AudioObjectGetPropertyData (device, &address, 0, nullptr, &size, &alive) != kAudioHardwareNoError || alive == 0)
        return 0;

    return device;
}

double DeviceBridge::followRate (int numClients)
{
    const auto host = hostRate.load();
    auto current = readNominalRate (deviceId);

    if (numClients == 0 || host <= 0 || std::abs (host - current) <= 0.5 || host == lastRateRequest)
        return current;

    // The driver only accepts a rate it lists exactly, so ask for the offered rate the host rate
    // matched, and ask for it once per device: the device applies it later, through the server.
    const auto wanted = matchingOfferedRate (deviceId, host);

    if (wanted <= 0 || wanted == lastRateRequest)
        return current;

    lastRateRequest = wanted;
    const auto address = globalAddress (kAudioDevicePropertyNominalSampleRate);
    const Float64 value = wanted;
    AudioObjectSetPropertyData (deviceId, &address, 0, nullptr, sizeof (value), &value);

    return readNominalRate (deviceId);
}

bool DeviceBridge::startIoProc()
{
    AudioDeviceIOProcID id = nullptr;

    if (AudioDeviceCreateIOProcID (deviceId, &DeviceBridge::ioProc, this, &id) != kAudioHardwareNoError || id == nullptr)
        return false;

    switchOffUnusedStreams (id);

    if (AudioDeviceStart (deviceId, id) != kAudioHardwareNoError)
    {
        AudioDeviceDestroyIOProcID (deviceId, id);
        return false;
    }

    ioProcId = id;
    return true;
}

void DeviceBridge::switchOffUnusedStreams (AudioDeviceIOProcID id)
{
    const AudioObjectPropertyAddress address { kAudioDevicePropertyIOProcStreamUsage, kUnusedStreamScope,
                                               kAudioObjectPropertyElementMain };
    UInt32 size = 0;

    if (AudioObjectGetPropertyDataSize (deviceId, &address, 0, nullptr, &size) != kAudioHardwareNoError
        || size < sizeof (AudioHardwareIOProcStreamUsage))
        return;

    // Zeroed and aligned for the record's pointer; the server reads mIOProc to know whose usage.
    std::vector<uint64_t> storage ((size + sizeof (uint64_t) - 1) / sizeof (uint64_t), 0);
    auto* usage = reinterpret_cast<AudioHardwareIOProcStreamUsage*> (storage.data());
    usage->mIOProc = reinterpret_cast<void*> (id);

    UInt32 readSize = size;

    if (AudioObjectGetPropertyData (deviceId, &address, 0, nullptr, &readSize, usage) != kAudioHardwareNoError)
        return;

    // Never trust the count beyond what this allocation holds.
    const auto held = (size - offsetof (AudioHardwareIOProcStreamUsage, mStreamIsOn)) / sizeof (UInt32);
    const auto count = std::min ((size_t) usage->mNumberStreams, (size_t) held);
    UInt32* isOn = usage->mStreamIsOn;

    for (size_t k = 0; k < count; ++k)
        isOn[k] = 0;

    AudioObjectSetPropertyData (deviceId, &address, 0, nullptr, size, usage);
}

void DeviceBridge::stopIoProc()
{
    if (ioProcId == nullptr)
        return;

    AudioDeviceStop (deviceId, ioProcId);
    AudioDeviceDestroyIOProcID (deviceId, ioProcId);
    ioProcId = nullptr;
}

//==============================================================================
bool DeviceBridge::announce (bool add)
{
    AudioObjectID plugIn = 0;
    {
        const ScopedCFString bundleId (Flavour::kDriverBundleId);

        if (bundleId.ref == nullptr)
            return false;

        const auto address = globalAddress (kAudioHardwarePropertyTranslateBundleIDToPlugIn);
        const CFStringRef qualifier = bundleId.ref;
        UInt32 size = sizeof (plugIn);

        if (AudioObjectGetPropertyData (kAudioObjectSystemObject, &address, sizeof (qualifier), &qualifier, &size, &plugIn)
                != kAudioHardwareNoError
            || plugIn == 0)
            return false;
    }

    const auto address = globalAddress (add ? kAddDeviceSelector : kRemoveDeviceSelector);

    if (! AudioObjectHasProperty (plugIn, &address))
        return false;

    const auto value = add ? uid + "\t" + withControlCharactersAsSpaces (displayName()) + "\t"
                                 + juce::String (channelsNeeded.load (std::memory_order_relaxed))
                           : uid;

    const ScopedCFString valueString (value);

    if (valueString.ref == nullptr)
        return false;

    const CFStringRef data = valueString.ref;
    return AudioObjectSetPropertyData (plugIn, &address, 0, nullptr, sizeof (data), &data) == kAudioHardwareNoError;
}
