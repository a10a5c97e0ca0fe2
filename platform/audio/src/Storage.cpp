/*
 * Keeps each bundle's stored values in one process-wide map of maps, keyed by bundle identifier
 * and then by the key's UTF-8 text, under a single mutex. copyStored hands back a value retained
 * for the caller, while store retains the new value before locking and releases the replaced one
 * after unlocking, so the map holds exactly one retain per entry.
 */
#include "Storage.h"

#include "StringCopy.h"

#include <map>
#include <mutex>

namespace audioserver
{
namespace
{

struct Store
{
    std::mutex mutex;
    std::map<std::string, std::map<std::string, CFPropertyListRef>> values;
};

Store& theStore()
{
    static Store* instance = new Store; // outlives every driver that might still write to it
    return *instance;
}

} // namespace

CFPropertyListRef copyStored(const std::string& bundleID, CFStringRef key)
{
    auto& s = theStore();
    std::lock_guard lock(s.mutex);
    auto bundle = s.values.find(bundleID);
    if (bundle == s.values.end())
        return nullptr;
    auto entry = bundle->second.find(utf8(key));
    if (entry == bundle->second.end())
        return nullptr;
    return CFRetain(entry->second);
}

void store(const std::string& bundleID, CFStringRef key, CFPropertyListRef value)
{
    if (value != nullptr)
        CFRetain(value);
    CFPropertyListRef old = nullptr;
    {
        auto& s = theStore();
        std::lock_guard lock(s.mutex);
        // operator[] adds an empty bundle map even when value is null and nothing ends up stored.
        auto& bundle = s.values[bundleID];
        auto entry = bundle.find(utf8(key));
        if (entry != bundle.end())
        {
            old = entry->second;
            if (value != nullptr)
                entry->second = value;
            else
                bundle.erase(entry);
        }
        else if (value != nullptr)
        {
            bundle.emplace(utf8(key), value);
        }
    }
    // Released after the lock is dropped, so a value's last release never runs while the mutex is
    // held.
    if (old != nullptr)
        CFRelease(old);
}

} // namespace audioserver
