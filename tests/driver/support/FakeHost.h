#pragma once

// A stand-in for the audio server's side of the driver interface: records what the
// driver reports and asks for, and keeps its storage. Outlives the driver it is given
// to (drivers are never unloaded), so instances are made with FakeHost::make and kept.

#include <CoreAudio/AudioServerPlugIn.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

class FakeHost
{
public:
    struct Change
    {
        AudioObjectID object;
        std::vector<AudioObjectPropertyAddress> addresses;
    };

    struct ConfigRequest
    {
        AudioObjectID device;
        UInt64 action;
    };

    // A host that lives for the rest of the process.
    static FakeHost& make();

    AudioServerPlugInHostRef ref() const { return &box.iface; }

    // Storage as the server would hand it out: the driver releases what it copies.
    void store (const char* key, CFPropertyListRef value);
    CFPropertyListRef stored (const char* key) const; // not retained; null when absent
    int copyFromStorageCalls() const;

    std::vector<Change> changes() const;
    int deviceListChanges() const; // notifications on object 1 naming 'dev#'
    int changesOf (AudioObjectID object, AudioObjectPropertySelector selector) const;

    std::vector<ConfigRequest> requests() const;
    void setRequestStatus (OSStatus status);

private:
    FakeHost();

    struct Box
    {
        AudioServerPlugInHostInterface iface;
        FakeHost* owner;
    } box;

    static FakeHost& self (AudioServerPlugInHostRef host);
    static OSStatus propertiesChanged (AudioServerPlugInHostRef, AudioObjectID, UInt32,
                                       const AudioObjectPropertyAddress*);
    static OSStatus copyFromStorage (AudioServerPlugInHostRef, CFStringRef, CFPropertyListRef*);
    static OSStatus writeToStorage (AudioServerPlugInHostRef, CFStringRef, CFPropertyListRef);
    static OSStatus deleteFromStorage (AudioServerPlugInHostRef, CFStringRef);
    static OSStatus requestConfigurationChange (AudioServerPlugInHostRef, AudioObjectID, UInt64, void*);

    mutable std::mutex lock;
    std::map<std::string, CFPropertyListRef> storage;
    std::vector<Change> recordedChanges;
    std::vector<ConfigRequest> recordedRequests;
    OSStatus requestStatus = 0;
    int copyCalls = 0;
};

std::string ToStdString (CFStringRef s);
