/*
 * Plays the audio server's side of a driver: static callbacks in a host interface table find their
 * FakeHost through the Box holding that table, record property changes and configuration requests,
 * and serve a map of retained property lists as storage. All recorded state sits behind one mutex,
 * since the driver calls in while tests read. Hosts are never freed.
 */
#include "FakeHost.h"

#include <deque>

// Never destroyed: a driver's queue may still deliver to its host while the process exits.
FakeHost& FakeHost::make()
{
    // The registry and its lock are leaked too, so exit-time destruction cannot tear them down
    // under a late callback.
    static auto* madeLock = new std::mutex();
    static auto* made = new std::deque<FakeHost*>();
    std::lock_guard<std::mutex> guard (*madeLock);
    made->push_back (new FakeHost());
    return *made->back();
}

FakeHost::FakeHost()
{
    // The order must match the host interface's function fields.
    box.iface = { propertiesChanged, copyFromStorage, writeToStorage, deleteFromStorage, requestConfigurationChange };
    box.owner = this;
}

FakeHost& FakeHost::self (AudioServerPlugInHostRef host)
{
    // ref() hands out the address of box.iface, Box's first member, so that address is read back
    // as the Box to reach its owner.
    return *reinterpret_cast<const Box*> (host)->owner;
}

OSStatus FakeHost::propertiesChanged (AudioServerPlugInHostRef host, AudioObjectID object, UInt32 count,
                                      const AudioObjectPropertyAddress* addresses)
{
    FakeHost& h = self (host);
    std::lock_guard<std::mutex> guard (h.lock);
    // The addresses are copied, as the driver's array is only lent for the call.
    h.recordedChanges.push_back ({ object, { addresses, addresses + count } });
    return 0;
}

OSStatus FakeHost::copyFromStorage (AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef* out)
{
    FakeHost& h = self (host);
    std::lock_guard<std::mutex> guard (h.lock);
    ++h.copyCalls;
    auto it = h.storage.find (ToStdString (key));
    if (it == h.storage.end())
    {
        *out = nullptr;
        return kAudioHardwareUnknownPropertyError;
    }
    *out = CFRetain (it->second);
    return 0;
}

OSStatus FakeHost::writeToStorage (AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef value)
{
    // store takes the lock itself.
    self (host).store (ToStdString (key).c_str(), value);
    return 0;
}

OSStatus FakeHost::deleteFromStorage (AudioServerPlugInHostRef host, CFStringRef key)
{
    FakeHost& h = self (host);
    std::lock_guard<std::mutex> guard (h.lock);
    h.storage.erase (ToStdString (key));
    return 0;
}

OSStatus FakeHost::requestConfigurationChange (AudioServerPlugInHostRef host, AudioObjectID device, UInt64 action,
                                               void*)
{
    FakeHost& h = self (host);
    std::lock_guard<std::mutex> guard (h.lock);
    h.recordedRequests.push_back ({ device, action });
    // The request is recorded even when the set status makes it fail.
    return h.requestStatus;
}

void FakeHost::store (const char* key, CFPropertyListRef value)
{
    std::lock_guard<std::mutex> guard (lock);
    // A new key gets a null slot; an old value is released before the new one is retained.
    auto& slot = storage[key];
    if (slot != nullptr)
        CFRelease (slot);
    slot = CFRetain (value);
}

CFPropertyListRef FakeHost::stored (const char* key) const
{
    std::lock_guard<std::mutex> guard (lock);
    auto it = storage.find (key);
    return it == storage.end() ? nullptr : it->second;
}

int FakeHost::copyFromStorageCalls() const
{
    std::lock_guard<std::mutex> guard (lock);
    return copyCalls;
}

std::vector<FakeHost::Change> FakeHost::changes() const
{
    std::lock_guard<std::mutex> guard (lock);
    return recordedChanges;
}

int FakeHost::changesOf (AudioObjectID object, AudioObjectPropertySelector selector) const
{
    int count = 0;
    // changes() copies under the lock, so counting runs unlocked.
    for (const auto& change : changes())
        if (change.object == object)
            for (const auto& address : change.addresses)
                if (address.mSelector == selector)
                    ++count;
    return count;
}

int FakeHost::deviceListChanges() const
{
    return changesOf (kAudioObjectPlugInObject, kAudioPlugInPropertyDeviceList);
}

std::vector<FakeHost::ConfigRequest> FakeHost::requests() const
{
    std::lock_guard<std::mutex> guard (lock);
    return recordedRequests;
}

void FakeHost::setRequestStatus (OSStatus status)
{
    std::lock_guard<std::mutex> guard (lock);
    requestStatus = status;
}

std::string ToStdString (CFStringRef s)
{
    if (s == nullptr)
        return "<null>";
    // An upper bound plus one for the terminator, then trimmed: "Fine" ends as 4 characters.
    const CFIndex size = CFStringGetMaximumSizeForEncoding (CFStringGetLength (s), kCFStringEncodingUTF8) + 1;
    std::string out (static_cast<size_t> (size), '\0');
    if (! CFStringGetCString (s, out.data(), size, kCFStringEncodingUTF8))
        return "<unconvertible>";
    out.resize (std::char_traits<char>::length (out.c_str()));
    return out;
}
