// The driver's globals and its interface table.

#include "DriverState.h"

// The interface table the audio server calls through. Contract of every entry:
// - the first argument must be the driver reference (&gDriverInterfacePtr); a wrong one
//   is answered with kAudioHardwareBadObjectError, except AS_HasProperty (false),
//   AS_AddRef/AS_Release (0) and the four status-returning property calls
//   (kAudioHardwareIllegalOperationError);
// - failures return a Core Audio status and leave the driver as it was;
// - AS_GetZeroTimeStamp and AS_DoIOOperation run on a device's I/O thread: they take only
//   that device's ioMutex, never gStateMutex, never allocate and never call the host;
// - every other entry may run on any server thread; gStateMutex comes before a device's
//   ioMutex, and no host callback is made while gStateMutex is held.
static AudioServerPlugInDriverInterface gDriverInterface = {
    nullptr,
    AS_QueryInterface,
    AS_AddRef,
    AS_Release,
    AS_Initialize,
    AS_CreateDevice,
    AS_DestroyDevice,
    AS_AddDeviceClient,
    AS_RemoveDeviceClient,
    AS_PerformDeviceConfigurationChange,
    AS_AbortDeviceConfigurationChange,
    AS_HasProperty,
    AS_IsPropertySettable,
    AS_GetPropertyDataSize,
    AS_GetPropertyData,
    AS_SetPropertyData,
    AS_StartIO,
    AS_StopIO,
    AS_GetZeroTimeStamp,
    AS_WillDoIOOperation,
    AS_BeginIOOperation,
    AS_DoIOOperation,
    AS_EndIOOperation,
};

AudioServerPlugInDriverInterface* gDriverInterfacePtr = &gDriverInterface;
pthread_mutex_t gStateMutex = PTHREAD_MUTEX_INITIALIZER;
Float64 gHostTicksPerSecond = 1e9;
UInt32 gNextObjectID = kFirstNamedObjectID;
UInt32 gRefCount = 0;
AudioServerPlugInHostRef gHost = nullptr;
DeviceSlot gDevices[kDeviceSlotCount];
dispatch_queue_t gQueue = nullptr;
dispatch_source_t gSweepTimer = nullptr;
std::atomic<bool> gInitialized { false };

int SampleRateIndex (Float64 inRate)
{
    for (int i = 0; i < 4; ++i)
        if (inRate == kSampleRates[i])
            return i;
    return -1;
}
