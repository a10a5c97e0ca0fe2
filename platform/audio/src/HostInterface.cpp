// The host interface each driver gets: notifications are counted and acted on, storage is kept
// per bundle, and configuration changes are answered later on the server's queue, as the
// system's audio server does.
#include "DefaultDevices.h"
#include "DriverQueries.h"
#include "Listeners.h"
#include "Server.h"
#include "Storage.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unistd.h>

namespace audioserver
{
namespace
{

// Counts, per client object ID and selector, how many times a driver has reported a property
// change; AudioServer_CountPropertyChanges reads them. The mutex is needed because drivers report
// from their own threads while readers may run on any other thread.
struct ChangeCounts
{
    std::mutex mutex;
    std::map<std::pair<AudioObjectID, AudioObjectPropertySelector>, UInt32> counts;
};

ChangeCounts& changeCounts()
{
    // Allocated on first use and never freed, so the counts stay usable even during static
    // destruction.
    static ChangeCounts* instance = new ChangeCounts;
    return *instance;
}

Driver* driverOf(AudioServerPlugInHostRef host)
{
    // The cast assumes the host reference a driver passes back is the HostContext that
    // initHostTable filled in for that driver.
    return reinterpret_cast<const HostContext*>(host)->driver;
}

// The devices each driver listed when the server last looked; used only on the server's queue.
std::map<const Driver*, std::vector<AudioObjectID>>& listedBefore()
{
    // Allocated once and never freed, like the change counts; it is keyed by driver and holds that
    // driver's own device IDs, not client IDs.
    static auto* instance = new std::map<const Driver*, std::vector<AudioObjectID>>;
    return *instance;
}

// Devices that left the driver's list stop their I/O, and their listeners hear that they are no
// longer alive.
void recheckDevices(Driver* driver)
{
    // A refused read gives an empty list, so every known device of this driver is then marked dead
    // and every device listed before is announced as gone.
    const std::vector<AudioObjectID> listed =
        driverReadIDs(driver, kAudioObjectPlugInObject, kAudioPlugInPropertyDeviceList);
    // Only devices the server already tracks can be marked dead here; devices that were never
    // opened are covered by the comparison below.
    for (Device* device : knownDevices())
        if (device->driver == driver && std::find(listed.begin(), listed.end(), device->driverID) == listed.end())
            markDead(*device);
    // operator[] creates an empty list for a driver with no snapshot yet, so the loop below then
    // announces nothing.
    auto& before = listedBefore()[driver];
    // Example: before {5, 7} and now {7, 9}: only device 5 hears IsAlive. Device 9 is new and is
    // covered by the system-wide device list notification instead.
    for (AudioObjectID gone : before)
        if (std::find(listed.begin(), listed.end(), gone) == listed.end())
            notifyListeners(toClientID(driver, gone), kAudioDevicePropertyDeviceIsAlive);
    // The current list becomes the snapshot that the next change is compared with.
    before = listed;
}

// Carries one driver notification to the server's queue; it owns a copy of the addresses, so the
// queued handler does not depend on the driver's array after propertiesChanged returns.
struct DriverChange
{
    Driver* driver;
    AudioObjectID driverID;
    std::vector<AudioObjectPropertyAddress> addresses;
    bool deviceListChanged;
};

// A stream's change of activity or format changes its device's stream configuration (and, for
// a format, the device's format in that scope): the device's listeners hear it too.
void notifyOwnerOfStream(const Driver* driver, AudioObjectID stream, AudioObjectPropertySelector selector)
{
    // Gives up silently if the owner or the direction cannot be read, or if the owner is the
    // plug-in object, meaning the stream belongs to no device.
    UInt32 owner = 0, direction = 0;
    if (! driverReadUInt32(driver, stream, kAudioObjectPropertyOwner, kAudioObjectPropertyScopeGlobal, owner)
        || owner == kAudioObjectPlugInObject
        || ! driverReadUInt32(driver, stream, kAudioStreamPropertyDirection, kAudioObjectPropertyScopeGlobal,
                              direction))
        return;
    // A nonzero direction means input. Example: direction 1 gives the input scope.
    const AudioObjectPropertyScope scope =
        direction != 0 ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput;
    // Stream configuration is always announced. The changed selector itself is added for a format
    // but not for IsActive. Example: a physical format change on an output stream makes the device
    // hear StreamConfiguration and PhysicalFormat, both in the output scope.
    std::vector<AudioObjectPropertyAddress> addresses { { kAudioDevicePropertyStreamConfiguration, scope,
                                                          kAudioObjectPropertyElementMain } };
    if (selector != kAudioStreamPropertyIsActive)
        addresses.push_back({ selector, scope, kAudioObjectPropertyElementMain });
    // toClientID takes a non-const Driver, hence the const_cast.
    notifyListeners(toClientID(const_cast<Driver*>(driver), owner), std::move(addresses));
}

// Runs on the server's queue, where the server may call the driver back.
void handleDriverChange(void* context)
{
    // Takes ownership of the allocation made in propertiesChanged and frees it when the handler
    // returns.
    std::unique_ptr<DriverChange> change(static_cast<DriverChange*>(context));
    Driver* driver = change->driver;
    if (change->deviceListChanged)
    {
        // Registration comes first so that new devices and streams have client IDs before the
        // recheck, the default-device refresh and the listeners ask about them.
        registerObjects(driver);
        recheckDevices(driver);
        refreshDefaultDevices();
        notifyListeners(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    }
    // The object the driver named hears every address it reported, whether or not the device list
    // changed.
    notifyListeners(toClientID(driver, change->driverID), change->addresses);
    // Stream activity and format changes are also passed on to the device that owns the stream.
    for (const auto& address : change->addresses)
        if (address.mSelector == kAudioStreamPropertyIsActive || address.mSelector == kAudioStreamPropertyVirtualFormat
            || address.mSelector == kAudioStreamPropertyPhysicalFormat)
            notifyOwnerOfStream(driver, change->driverID, address.mSelector);
}

OSStatus propertiesChanged(AudioServerPlugInHostRef host, AudioObjectID objectID, UInt32 count,
                           const AudioObjectPropertyAddress* addresses)
{
    // A count of zero with a null array is accepted: nothing is counted, and an empty change is
    // still queued.
    if (host == nullptr || (count > 0 && addresses == nullptr))
        return kAudioHardwareIllegalOperationError;
    Driver* driver = driverOf(host);
    // Counts are keyed by client ID, so AudioServer_CountPropertyChanges must be asked with client
    // IDs.
    const AudioObjectID clientID = toClientID(driver, objectID);
    bool deviceListChanged = false;
    {
        auto& c = changeCounts();
        std::lock_guard lock(c.mutex);
        for (UInt32 i = 0; i < count; ++i)
        {
            // Each address counts once, so a selector repeated within one call is counted twice; a
            // new key starts at zero.
            ++c.counts[{ clientID, addresses[i].mSelector }];
            // Only the plug-in object's DeviceList or OwnedObjects selector marks the device list
            // as changed; the same selectors on any other object do not.
            deviceListChanged |= objectID == kAudioObjectPlugInObject
                                 && (addresses[i].mSelector == kAudioPlugInPropertyDeviceList
                                     || addresses[i].mSelector == kAudioObjectPropertyOwnedObjects);
        }
    }
    // The driver may notify while holding its own locks: everything that asks it anything (new
    // object IDs, devices that left, defaults, listeners' own reads) runs on the server's queue.
    dispatch_async_f(serverQueue(),
                     new DriverChange { driver, objectID,
                                        std::vector<AudioObjectPropertyAddress>(addresses, addresses + count),
                                        deviceListChanged },
                     handleDriverChange);
    // Returns success before any of the change has been handled on the queue.
    return 0;
}

OSStatus copyFromStorage(AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef* outData)
{
    if (host == nullptr || key == nullptr || outData == nullptr)
        return kAudioHardwareIllegalOperationError;
    *outData = copyStored(driverOf(host)->bundleID, key);
    return 0;
}

OSStatus writeToStorage(AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef data)
{
    if (host == nullptr || key == nullptr || data == nullptr)
        return kAudioHardwareIllegalOperationError;
    // Writes under the calling driver's bundle ID. Any failure inside store is not reported; this
    // call always returns 0.
    store(driverOf(host)->bundleID, key, data);
    return 0;
}

OSStatus deleteFromStorage(AudioServerPlugInHostRef host, CFStringRef key)
{
    if (host == nullptr || key == nullptr)
        return kAudioHardwareIllegalOperationError;
    // Deletion is done by storing nullptr under the same bundle and key.
    store(driverOf(host)->bundleID, key, nullptr);
    return 0;
}

// The request that is answered later on the server's queue; info goes back to the driver
// untouched.
struct ConfigRequest
{
    Driver* driver;
    AudioObjectID deviceID;
    UInt64 action;
    void* info;
};

// What a configuration change may alter that clients listen for.
struct DeviceShape
{
    Float64 rate = 0;
    std::vector<UInt32> channels[2]; // active streams' channel counts, input then output

    // The defaulted equality compares the rate and both channel lists element by element, so a
    // reordering of streams also counts as a change.
    bool operator==(const DeviceShape&) const = default;
};

DeviceShape shapeOf(const Driver* driver, AudioObjectID device)
{
    // If the driver refuses the rate, the rate stays 0.
    DeviceShape shape;
    const AudioObjectPropertyAddress rate { kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal,
                                            kAudioObjectPropertyElementMain };
    driverRead(driver, device, rate, sizeof shape.rate, &shape.rate);
    // Inactive streams are left out, so activating or deactivating a stream alone changes the
    // shape. Example: two 2-channel output streams, one of them inactive, give output {2}.
    for (Direction direction : { Direction::input, Direction::output })
        for (const StreamInfo& stream : deviceStreams(driver, device, direction))
            if (stream.active)
                shape.channels[int(direction)].push_back(stream.channels);
    return shape;
}

// The server, not the driver, tells clients what a configuration change altered, as the
// system's audio server does once the driver has performed it.
void announceShapeChange(Driver* driver, AudioObjectID device, const DeviceShape& before, const DeviceShape& after)
{
    const AudioObjectID clientID = toClientID(driver, device);
    std::vector<AudioObjectPropertyAddress> changed;
    const AudioObjectPropertyScope scopes[2] = { kAudioObjectPropertyScopeInput, kAudioObjectPropertyScopeOutput };
    // A rate change also announces the device's format in both scopes, and each stream's virtual
    // and physical formats on that stream's own client ID.
    if (before.rate != after.rate)
    {
        changed.push_back({ kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal,
                            kAudioObjectPropertyElementMain });
        changed.push_back({ kAudioDevicePropertyActualSampleRate, kAudioObjectPropertyScopeGlobal,
                            kAudioObjectPropertyElementMain });
        for (AudioObjectPropertyScope scope : scopes)
        {
            changed.push_back({ kAudioDevicePropertyStreamFormat, scope, kAudioObjectPropertyElementMain });
            changed.push_back({ kAudioStreamPropertyPhysicalFormat, scope, kAudioObjectPropertyElementMain });
        }
        // The stream list is read with the global scope, so streams of both directions are
        // notified.
        for (AudioObjectID stream : driverReadIDs(driver, device, kAudioDevicePropertyStreams))
            notifyListeners(toClientID(driver, stream),
                            { { kAudioStreamPropertyVirtualFormat, kAudioObjectPropertyScopeGlobal,
                                kAudioObjectPropertyElementMain },
                              { kAudioStreamPropertyPhysicalFormat, kAudioObjectPropertyScopeGlobal,
                                kAudioObjectPropertyElementMain } });
    }
    // Example: output {2} becoming {2, 2} adds only the output StreamConfiguration.
    for (int side = 0; side < 2; ++side)
        if (before.channels[side] != after.channels[side])
            changed.push_back({ kAudioDevicePropertyStreamConfiguration, scopes[side], kAudioObjectPropertyElementMain });
    // changed is never empty here, because the caller only calls this when the rate or a side's
    // channel list differs.
    notifyListeners(clientID, std::move(changed));
}

void answerConfigRequest(void* context)
{
    std::unique_ptr<ConfigRequest> request(static_cast<ConfigRequest*>(context));
    Driver* driver = request->driver;
    // The snapshot is taken before the change, so that comparing it with the one taken afterwards
    // reveals what the change altered.
    const DeviceShape before = shapeOf(driver, request->deviceID);
    // A device the server tracks goes through performConfigurationChange; otherwise the driver is
    // called directly with its own device ID.
    if (Device* device = deviceFor(toClientID(driver, request->deviceID)))
        performConfigurationChange(*device, request->action, request->info);
    else
        (*driver->ref)->PerformDeviceConfigurationChange(driver->ref, request->deviceID, request->action, request->info);
    const DeviceShape after = shapeOf(driver, request->deviceID);
    // A change that leaves the rate and the active channel counts as they were announces nothing
    // from here.
    if (! (before == after))
        announceShapeChange(driver, request->deviceID, before, after);
}

OSStatus requestConfigurationChange(AudioServerPlugInHostRef host, AudioObjectID deviceID, UInt64 action, void* info)
{
    if (host == nullptr)
        return kAudioHardwareIllegalOperationError;
    // Returns at once without checking deviceID; the change and its announcement happen later on
    // the server's queue.
    dispatch_async_f(serverQueue(), new ConfigRequest { driverOf(host), deviceID, action, info }, answerConfigRequest);
    return 0;
}

} // namespace

void announceDriver(Driver* driver)
{
    // Client IDs are given out before anything is announced, so an ID is valid as soon as
    // listeners hear of the device.
    registerObjects(driver);
    // The first list to compare with, taken on the server's queue, which alone uses it.
    dispatch_async_f(serverQueue(), driver, [](void* context) {
        auto* d = static_cast<Driver*>(context);
        listedBefore()[d] = driverReadIDs(d, kAudioObjectPlugInObject, kAudioPlugInPropertyDeviceList);
    });
    refreshDefaultDevices();
    // System listeners hear that both the plug-in list and the device list changed.
    notifyListeners(kAudioObjectSystemObject, { { kAudioHardwarePropertyPlugInList, kAudioObjectPropertyScopeGlobal,
                                                  kAudioObjectPropertyElementMain },
                                                { kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                                                  kAudioObjectPropertyElementMain } });
}

void initHostTable(HostContext& host, Driver* driver)
{
    host.table.PropertiesChanged = propertiesChanged;
    host.table.CopyFromStorage = copyFromStorage;
    host.table.WriteToStorage = writeToStorage;
    host.table.DeleteFromStorage = deleteFromStorage;
    host.table.RequestDeviceConfigurationChange = requestConfigurationChange;
    // The table entries not set here keep whatever values host already holds.
    host.driver = driver;
}

} // namespace audioserver

extern "C" UInt32 AudioServer_CountPropertyChanges(AudioObjectID object, AudioObjectPropertySelector selector)
{
    // object must be a client ID; 0 means no change was ever reported for that pair.
    auto& c = audioserver::changeCounts();
    std::lock_guard lock(c.mutex);
    auto it = c.counts.find({ object, selector });
    return it == c.counts.end() ? 0 : it->second;
}

extern "C" CFPropertyListRef AudioServer_CopyStoredValue(const char* bundleID, CFStringRef key)
{
    // A null bundle ID or key yields nullptr instead of a lookup.
    if (bundleID == nullptr || key == nullptr)
        return nullptr;
    return audioserver::copyStored(bundleID, key);
}

extern "C" void AudioServer_StoreValue(const char* bundleID, CFStringRef key, CFPropertyListRef value)
{
    // A null bundle ID or key is ignored; a null value is passed on, just as deleteFromStorage
    // passes it.
    if (bundleID != nullptr && key != nullptr)
        audioserver::store(bundleID, key, value);
}
