// Loaded drivers, the object-ID translation between clients and drivers, and device records.
#include "Server.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

namespace audioserver
{
namespace
{

// Where a client ID leads: the owning driver and the object's ID within that driver.
struct DriverObject
{
    Driver* driver;
    AudioObjectID driverID;
};

// Client IDs start well above the small numbers drivers use for their own objects, so a client
// that passes a driver's ID by mistake is refused rather than served another object.
constexpr AudioObjectID kFirstClientID = 16;

// One mutex guards every table. byClient and byDriver are inverse maps kept in step by toClientID,
// and nothing in this file ever removes an entry, so a client ID stays valid for the life of the
// process.
struct Registry
{
    std::mutex mutex;
    std::vector<std::unique_ptr<Driver>> drivers; // every record ever made
    std::vector<Driver*> listed;                  // initialised drivers in load order
    AudioObjectID nextClientID = kFirstClientID;
    std::unordered_map<AudioObjectID, DriverObject> byClient;
    // Keyed by driver as well as ID, so two drivers that use the same small numbers still get
    // distinct client IDs.
    std::map<std::pair<const Driver*, AudioObjectID>, AudioObjectID> byDriver;
    std::map<AudioObjectID, std::unique_ptr<Device>> devices;
};

Registry& registry()
{
    static Registry* instance = new Registry; // never destroyed: I/O threads may outlive statics
    return *instance;
}

// Asks the driver for the object's class, with process ID 0 and without the registry lock; only an
// exact kAudioDeviceClassID counts.
bool isDevice(Driver* driver, AudioObjectID driverID)
{
    const AudioObjectPropertyAddress address { kAudioObjectPropertyClass, kAudioObjectPropertyScopeGlobal,
                                               kAudioObjectPropertyElementMain };
    AudioClassID classID = 0;
    UInt32 size = sizeof classID;
    auto* table = *driver->ref;
    return table->GetPropertyData(driver->ref, driverID, 0, &address, 0, nullptr, size, &size, &classID) == 0
           && size == sizeof classID && classID == kAudioDeviceClassID;
}

// Running I/O threads call into drivers: stop them before the process tears its statics down.
struct StopIOAtExit
{
    ~StopIOAtExit() { AudioServer_StopAllIO(); }
} gStopIOAtExit;

} // namespace

std::vector<Driver*> loadedDrivers()
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Returns a copy so that callers can iterate without holding the lock.
    return r.listed;
}

Driver* findDriver(const std::string& bundleID)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto* d : r.listed)
        if (d->bundleID == bundleID)
            return d;
    return nullptr;
}

// The record is built outside the lock and only the append is guarded; the pointer stays valid
// because the vector owns records through unique_ptr and never drops them.
Driver* newDriver(const std::string& bundleID)
{
    auto& r = registry();
    auto driver = std::make_unique<Driver>();
    driver->bundleID = bundleID;
    driver->bundleIDString = CFStringCreateWithCString(kCFAllocatorDefault, bundleID.c_str(), kCFStringEncodingUTF8);
    initHostTable(driver->host, driver.get());
    std::lock_guard lock(r.mutex);
    r.drivers.push_back(std::move(driver));
    return r.drivers.back().get();
}

void listDriver(Driver* driver)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.listed.push_back(driver);
}

AudioObjectID toClientID(Driver* driver, AudioObjectID driverID)
{
    // Unknown stays unknown, so a driver's "no object" result is never given a client number.
    if (driverID == kAudioObjectUnknown)
        return kAudioObjectUnknown;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // A placeholder 0 is inserted and then replaced by the next number: the first object ever seen
    // gets 16 and the next one 17.
    auto [it, inserted] = r.byDriver.try_emplace({ driver, driverID }, 0);
    if (inserted)
    {
        it->second = r.nextClientID++;
        r.byClient.emplace(it->second, DriverObject { driver, driverID });
    }
    return it->second;
}

bool toDriverID(AudioObjectID clientID, Driver*& driver, AudioObjectID& driverID)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byClient.find(clientID);
    if (it == r.byClient.end())
        return false;
    driver = it->second.driver;
    driverID = it->second.driverID;
    return true;
}

Device* deviceFor(AudioObjectID clientID)
{
    auto& r = registry();
    {
        std::lock_guard lock(r.mutex);
        auto it = r.devices.find(clientID);
        if (it != r.devices.end())
            return it->second.get();
    }
    // The driver is asked without the lock, so two threads may both get here; the slot check below
    // keeps the first record, and both receive the same pointer.
    Driver* driver = nullptr;
    AudioObjectID driverID = 0;
    if (! toDriverID(clientID, driver, driverID) || ! isDevice(driver, driverID))
        return nullptr;
    std::lock_guard lock(r.mutex);
    auto& slot = r.devices[clientID];
    if (! slot)
    {
        slot = std::make_unique<Device>();
        slot->clientID = clientID;
        slot->driver = driver;
        slot->driverID = driverID;
    }
    return slot.get();
}

std::vector<Device*> knownDevices()
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<Device*> result;
    // Ordered by client ID because devices is a std::map.
    result.reserve(r.devices.size());
    for (auto& [id, device] : r.devices)
        result.push_back(device.get());
    return result;
}

dispatch_queue_t serverQueue()
{
    // Created once on first use; initialisation of a function-local static is thread-safe.
    static dispatch_queue_t queue = dispatch_queue_create("audio server", DISPATCH_QUEUE_SERIAL);
    return queue;
}

int streamCount(const Device& device, Direction direction)
{
    const AudioObjectPropertyAddress address { kAudioDevicePropertyStreams,
                                               direction == Direction::input ? kAudioObjectPropertyScopeInput
                                                                             : kAudioObjectPropertyScopeOutput,
                                               kAudioObjectPropertyElementMain };
    UInt32 size = 0;
    auto* table = *device.driver->ref;
    if (table->GetPropertyDataSize(device.driver->ref, device.driverID, 0, &address, 0, nullptr, &size) != 0)
        return 0;
    // Only the size is asked for: 8 bytes means two stream IDs. The count is capped at
    // kMaxStreams, and a driver error counts as no streams.
    return std::min<int>(int(size / sizeof(AudioObjectID)), kMaxStreams);
}

} // namespace audioserver
