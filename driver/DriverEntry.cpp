// The bundle's factory and the COM-style reference counting.

#include "DriverState.h"

extern "C" __attribute__ ((visibility ("default"))) void* VantrelDriver_Create (CFAllocatorRef inAllocator,
                                                                               CFUUIDRef inRequestedTypeUUID);

// The allocator is ignored and the count untouched: the server adds its own reference
// through QueryInterface.
extern "C" void* VantrelDriver_Create (CFAllocatorRef inAllocator, CFUUIDRef inRequestedTypeUUID)
{
    (void) inAllocator;
    if (inRequestedTypeUUID == nullptr)
        return nullptr;
    if (! CFEqual (inRequestedTypeUUID, kAudioServerPlugInTypeUUID))
        return nullptr;
    return &gDriverInterfacePtr;
}

static ULONG AddReference (void)
{
    pthread_mutex_lock (&gStateMutex);
    if (gRefCount < 0xFFFFFFFFu)
        ++gRefCount;
    const ULONG count = gRefCount;
    pthread_mutex_unlock (&gStateMutex);
    return count;
}

HRESULT AS_QueryInterface (void* inDriver, REFIID inUUID, LPVOID* outInterface)
{
    if (! IsDriverRef (inDriver) || outInterface == nullptr)
        return kAudioHardwareBadObjectError;

    CFUUIDRef requested = CFUUIDCreateFromUUIDBytes (nullptr, inUUID);
    if (requested == nullptr)
        return kAudioHardwareIllegalOperationError;

    const bool known = CFEqual (requested, IUnknownUUID) || CFEqual (requested, kAudioServerPlugInDriverInterfaceUUID);
    CFRelease (requested);
    if (! known)
        return E_NOINTERFACE;

    AddReference();
    *outInterface = &gDriverInterfacePtr;
    return S_OK;
}

ULONG AS_AddRef (void* inDriver)
{
    if (! IsDriverRef (inDriver))
        return 0;
    return AddReference();
}

// Nothing is freed at 0: the globals live as long as the process.
ULONG AS_Release (void* inDriver)
{
    if (! IsDriverRef (inDriver))
        return 0;
    pthread_mutex_lock (&gStateMutex);
    if (gRefCount > 0)
        --gRefCount;
    const ULONG count = gRefCount;
    pthread_mutex_unlock (&gStateMutex);
    return count;
}
