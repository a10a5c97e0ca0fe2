// Loading a driver: the bundle's Info.plist names its executable and the factory it registers for
// the AudioServerPlugIn type; the server calls that factory, asks for the driver interface and
// initialises the driver with a host table of its own.
#include "PlistReader.h"
#include "Server.h"

#include <dlfcn.h>
#include <fstream>
#include <sstream>

namespace audioserver
{
namespace
{

// Turns a bundle folder, or a driver already in the process, into a listed driver. readBundleInfo
// parses Contents/Info.plist to find the identifier, the executable and the factory registered
// under this type UUID, with keys compared ignoring case. The bundle entry point then opens the
// executable, calls that factory and queries the driver interface. addDriverLocked initialises and
// lists the driver. Both entry points hold one process-wide mutex across the already-loaded check
// and the add, so two loads cannot interleave between the check and the add.
constexpr const char* kPlugInTypeUUID = "443ABAB8-E7B3-491A-B985-BEB9187030DB";

using FactoryFunction = void* (*) (CFAllocatorRef, CFUUIDRef);

// A function-local static is constructed on first use, and C++ makes that construction
// thread-safe.
std::mutex& loadMutex()
{
    static std::mutex m;
    return m;
}

struct BundleInfo
{
    std::string identifier;
    std::string executable;
    std::string factoryName;
};

// The factory IDs under the type key are tried in order, and the first with a non-empty name in
// CFPlugInFactories wins. For example, with IDs ["A","B"] and factories {"B":"MakeDriver"}, A is
// skipped and MakeDriver is chosen.
bool readBundleInfo(const std::string& bundlePath, BundleInfo& info)
{
    std::ifstream file(bundlePath + "/Contents/Info.plist", std::ios::binary);
    if (! file)
        return false;
    std::stringstream text;
    text << file.rdbuf();
    auto root = parsePlist(text.str());
    if (! root || root->kind != PlistValue::Kind::dictionary)
        return false;

    auto stringAt = [](const PlistValue* v) { return v != nullptr && v->kind == PlistValue::Kind::string; };
    const PlistValue* identifier = root->find("CFBundleIdentifier");
    const PlistValue* executable = root->find("CFBundleExecutable");
    const PlistValue* types = root->find("CFPlugInTypes");
    const PlistValue* factories = root->find("CFPlugInFactories");
    if (! stringAt(identifier) || ! stringAt(executable) || types == nullptr || factories == nullptr
        || types->kind != PlistValue::Kind::dictionary || factories->kind != PlistValue::Kind::dictionary)
        return false;

    const PlistValue* factoryIDs = types->findIgnoringCase(kPlugInTypeUUID);
    if (factoryIDs == nullptr || factoryIDs->kind != PlistValue::Kind::array)
        return false;
    for (auto& factoryID : factoryIDs->items)
    {
        if (factoryID.kind != PlistValue::Kind::string)
            continue;
        const PlistValue* name = factories->findIgnoringCase(factoryID.text);
        if (stringAt(name) && ! name->text.empty())
        {
            info.identifier = identifier->text;
            info.executable = executable->text;
            info.factoryName = name->text;
            // An empty identifier or executable fails the whole read; later factory IDs are not
            // tried.
            return ! info.identifier.empty() && ! info.executable.empty();
        }
    }
    return false;
}

// Initialises a driver under the identifier and lists it. Called with loadMutex held.
OSStatus addDriverLocked(AudioServerPlugInDriverRef ref, const std::string& bundleID, AudioObjectID* outPlugIn)
{
    Driver* driver = newDriver(bundleID);
    driver->ref = ref;
    // Translates the driver's own plug-in object number 1 into a server client ID, so plug-ins of
    // different drivers do not collide.
    driver->plugInID = toClientID(driver, kAudioObjectPlugInObject);
    // The driver is listed only after Initialize succeeds, so a failed driver is never returned by
    // alreadyLoaded.
    const OSStatus status = (*ref)->Initialize(ref, &driver->host.table);
    if (status != 0)
        return status;
    listDriver(driver);
    announceDriver(driver);
    if (outPlugIn != nullptr)
        *outPlugIn = driver->plugInID;
    return 0;
}

bool alreadyLoaded(const std::string& bundleID, AudioObjectID* outPlugIn)
{
    Driver* existing = findDriver(bundleID);
    if (existing != nullptr && outPlugIn != nullptr)
        *outPlugIn = existing->plugInID;
    return existing != nullptr;
}

} // namespace
} // namespace audioserver

using namespace audioserver;

extern "C" OSStatus AudioServer_LoadDriverBundle(const char* bundlePath, AudioObjectID* outPlugIn)
{
    if (bundlePath == nullptr)
        return kAudioHardwareIllegalOperationError;
    BundleInfo info;
    if (! readBundleInfo(bundlePath, info))
        return kAudioHardwareIllegalOperationError;

    // The Info.plist is parsed before the lock is taken, so concurrent loads parse in parallel and
    // only the check, the open and the add are serialised.
    std::lock_guard lock(loadMutex());
    if (alreadyLoaded(info.identifier, outPlugIn))
        return 0;

    // Loaded for the life of the process: a driver's timers and queues may run at any time.
    const std::string executable = std::string(bundlePath) + "/Contents/MacOS/" + info.executable;
    void* library = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return kAudioHardwareIllegalOperationError;
    auto factory = reinterpret_cast<FactoryFunction>(dlsym(library, info.factoryName.c_str()));
    if (factory == nullptr)
        return kAudioHardwareIllegalOperationError;

    auto** unknown = static_cast<IUnknownVTbl**>(factory(kCFAllocatorDefault, kAudioServerPlugInTypeUUID));
    if (unknown == nullptr)
        return kAudioHardwareIllegalOperationError;
    void* driverInterface = nullptr;
    // QueryInterface hands back its own reference, so releasing the factory's IUnknown right
    // afterwards leaves the driver interface held.
    const HRESULT found = (*unknown)->QueryInterface(
        unknown, CFUUIDGetUUIDBytes(kAudioServerPlugInDriverInterfaceUUID), &driverInterface);
    (*unknown)->Release(unknown);
    if (found != S_OK || driverInterface == nullptr)
        return kAudioHardwareIllegalOperationError;

    return addDriverLocked(static_cast<AudioServerPlugInDriverRef>(driverInterface), info.identifier, outPlugIn);
}

extern "C" OSStatus AudioServer_AddDriver(AudioServerPlugInDriverRef driver, const char* bundleID,
                                          AudioObjectID* outPlugIn)
{
    // An empty identifier is refused here, just as readBundleInfo refuses one read from a plist.
    if (driver == nullptr || bundleID == nullptr || *bundleID == '\0')
        return kAudioHardwareIllegalOperationError;
    std::lock_guard lock(loadMutex());
    if (alreadyLoaded(bundleID, outPlugIn))
        return 0;
    return addDriverLocked(driver, bundleID, outPlugIn);
}
