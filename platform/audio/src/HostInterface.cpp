// The host interface each driver gets: notifications are counted and acted on, storage is kept
// per bundle, and configuration changes are answered later on the server's queue, as the
// system's audio server does.
#include "Server.h"
#include "Storage.h"

#include <algorithm>
#include <map>
#include <unistd.h>

namespace audioserver
{
namespace
{

struct ChangeCounts
{
    std::mutex mutex;
    std::map<std::pair<AudioObjectID, AudioObjectPropertySelector>, UInt32> counts;
};

ChangeCounts& changeCounts()
{
    static ChangeCounts* instance = new ChangeCounts;
    return *instance;
}

Driver* driverOf(AudioServerPlugInHostRef host)
{
    return reinterpret_cast<const HostContext*>(host)->driver;
}

// Re-reads the driver's device list; devices that left it stop their I/O.
void recheckDevices(void* context)
{
    auto* driver = static_cast<Driver*>(context);
    const AudioObjectPropertyAddress list { kAudioPlugInPropertyDeviceList, kAudioObjectPropertyScopeGlobal,
                                            kAudioObjectPropertyElementMain };
    auto* table = *driver->ref;
    UInt32 size = 0;
    if (table->GetPropertyDataSize(driver->ref, kAudioObjectPlugInObject, getpid(), &list, 0, nullptr, &size) != 0)
        return;
    std::vector<AudioObjectID> listed(size / sizeof(AudioObjectID));
    UInt32 got = 0;
    if (! listed.empty()
        && table->GetPropertyData(driver->ref, kAudioObjectPlugInObject, getpid(), &list, 0, nullptr, size, &got,
                                  listed.data())
               != 0)
        return;
    listed.resize(got / sizeof(AudioObjectID));
    for (Device* device : knownDevices())
        if (device->driver == driver && std::find(listed.begin(), listed.end(), device->driverID) == listed.end())
            markDead(*device);
}

OSStatus propertiesChanged(AudioServerPlugInHostRef host, AudioObjectID objectID, UInt32 count,
                           const AudioObjectPropertyAddress* addresses)
{
    if (host == nullptr || (count > 0 && addresses == nullptr))
        return kAudioHardwareIllegalOperationError;
    Driver* driver = driverOf(host);
    const AudioObjectID clientID = toClientID(driver, objectID);
    bool deviceListChanged = false;
    {
        auto& c = changeCounts();
        std::lock_guard lock(c.mutex);
        for (UInt32 i = 0; i < count; ++i)
        {
            ++c.counts[{ clientID, addresses[i].mSelector }];
            deviceListChanged |= objectID == kAudioObjectPlugInObject
                                 && (addresses[i].mSelector == kAudioPlugInPropertyDeviceList
                                     || addresses[i].mSelector == kAudioObjectPropertyOwnedObjects);
        }
    }
    // Devices that left the list stop their I/O; done on the server's own queue, since the
    // driver may notify while holding its own locks.
    if (deviceListChanged)
        dispatch_async_f(serverQueue(), driver, recheckDevices);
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
    store(driverOf(host)->bundleID, key, data);
    return 0;
}

OSStatus deleteFromStorage(AudioServerPlugInHostRef host, CFStringRef key)
{
    if (host == nullptr || key == nullptr)
        return kAudioHardwareIllegalOperationError;
    store(driverOf(host)->bundleID, key, nullptr);
    return 0;
}

struct ConfigRequest
{
    Driver* driver;
    AudioObjectID deviceID;
    UInt64 action;
    void* info;
};

void answerConfigRequest(void* context)
{
    auto* request = static_cast<ConfigRequest*>(context);
    if (Device* device = deviceFor(toClientID(request->driver, request->deviceID)))
        performConfigurationChange(*device, request->action, request->info);
    else
        (*request->driver->ref)
            ->PerformDeviceConfigurationChange(request->driver->ref, request->deviceID, request->action, request->info);
    delete request;
}

OSStatus requestConfigurationChange(AudioServerPlugInHostRef host, AudioObjectID deviceID, UInt64 action, void* info)
{
    if (host == nullptr)
        return kAudioHardwareIllegalOperationError;
    dispatch_async_f(serverQueue(), new ConfigRequest { driverOf(host), deviceID, action, info }, answerConfigRequest);
    return 0;
}

} // namespace

void initHostTable(HostContext& host, Driver* driver)
{
    host.table.PropertiesChanged = propertiesChanged;
    host.table.CopyFromStorage = copyFromStorage;
    host.table.WriteToStorage = writeToStorage;
    host.table.DeleteFromStorage = deleteFromStorage;
    host.table.RequestDeviceConfigurationChange = requestConfigurationChange;
    host.driver = driver;
}

} // namespace audioserver

extern "C" UInt32 AudioServer_CountPropertyChanges(AudioObjectID object, AudioObjectPropertySelector selector)
{
    auto& c = audioserver::changeCounts();
    std::lock_guard lock(c.mutex);
    auto it = c.counts.find({ object, selector });
    return it == c.counts.end() ? 0 : it->second;
}

extern "C" CFPropertyListRef AudioServer_CopyStoredValue(const char* bundleID, CFStringRef key)
{
    if (bundleID == nullptr || key == nullptr)
        return nullptr;
    return audioserver::copyStored(bundleID, key);
}

extern "C" void AudioServer_StoreValue(const char* bundleID, CFStringRef key, CFPropertyListRef value)
{
    if (bundleID != nullptr && key != nullptr)
        audioserver::store(bundleID, key, value);
}
