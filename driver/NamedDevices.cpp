// Named devices that clients create, renew and remove through 'vtAd' and 'vtRm'.

#include "DriverIdentity.h"
#include "DriverState.h"

#include <mach/mach_time.h>

#include <cstdlib>

namespace
{
struct AddRequest
{
    CFStringRef uid;
    CFStringRef name;
    SInt32 channels;
};

// "UID\tname\tchannels": exactly three fields, non-empty UID and name, 1 to 64
// channels, and not the default device's UID.
bool ParseAddRequest (CFArrayRef inFields, AddRequest* outRequest)
{
    if (CFArrayGetCount (inFields) != 3)
        return false;
    outRequest->uid = static_cast<CFStringRef> (CFArrayGetValueAtIndex (inFields, 0));
    outRequest->name = static_cast<CFStringRef> (CFArrayGetValueAtIndex (inFields, 1));
    outRequest->channels =
        CFStringGetIntValue (static_cast<CFStringRef> (CFArrayGetValueAtIndex (inFields, 2)));
    if (CFStringGetLength (outRequest->uid) == 0 || CFStringGetLength (outRequest->name) == 0)
        return false;
    if (outRequest->channels < 1 || outRequest->channels > static_cast<SInt32> (kMaxChannels))
        return false;
    return CFStringCompare (outRequest->uid, CFSTR (VANTREL_DRIVER_DEFAULT_DEVICE_UID), 0) != kCFCompareEqualTo;
}

struct NewDevice
{
    Float32* ring;
    CFStringRef uid;
    CFStringRef name;
    CFStringRef inputStreamName;
    CFStringRef outputStreamName;
};

void ReleaseNewDevice (NewDevice* ioDevice)
{
    std::free (ioDevice->ring);
    CFStringRef strings[] = { ioDevice->uid, ioDevice->name, ioDevice->inputStreamName, ioDevice->outputStreamName };
    for (CFStringRef s : strings)
        if (s != nullptr)
            CFRelease (s);
}

// Everything a device owns is made before its slot is touched, so a failure leaves
// the slot free and no object ID spent. A device without its UID could never be found
// again, so missing strings count as a failure just like a missing ring.
bool MakeNewDevice (const AddRequest& inRequest, NewDevice* outDevice)
{
    outDevice->ring = static_cast<Float32*> (
        std::calloc (static_cast<size_t> (inRequest.channels) * kRingFrames, sizeof (Float32)));
    outDevice->uid = CFStringCreateCopy (nullptr, inRequest.uid);
    outDevice->name = CFStringCreateCopy (nullptr, inRequest.name);
    outDevice->inputStreamName = CFStringCreateWithFormat (nullptr, nullptr, CFSTR ("%@ Input"), inRequest.name);
    outDevice->outputStreamName = CFStringCreateWithFormat (nullptr, nullptr, CFSTR ("%@ Output"), inRequest.name);
    if (outDevice->ring != nullptr && outDevice->uid != nullptr && outDevice->name != nullptr
        && outDevice->inputStreamName != nullptr && outDevice->outputStreamName != nullptr)
        return true;
    ReleaseNewDevice (outDevice);
    return false;
}

DeviceSlot* LowestFreeNamedSlot (void)
{
    for (UInt32 i = 1; i < kDeviceSlotCount; ++i)
        if (gDevices[i].used == 0)
            return &gDevices[i];
    return nullptr;
}

// Under gStateMutex.
OSStatus CreateDevice (const AddRequest& inRequest, Float64 inRate, UInt64 inNow)
{
    DeviceSlot* slot = LowestFreeNamedSlot();
    if (slot == nullptr)
        return kAudioHardwareIllegalOperationError;
    // IDs are never reused: once the counter has run through the 32-bit range (after
    // ~1.4 billion devices) creation stops rather than wrap onto 0 to 4 or a live object.
    if (gNextObjectID < kFirstNamedObjectID || gNextObjectID > 0xFFFFFFFFu - 2)
        return kAudioHardwareIllegalOperationError;
    NewDevice made {};
    if (! MakeNewDevice (inRequest, &made))
        return kAudioHardwareIllegalOperationError;

    const AudioObjectID deviceID = gNextObjectID;
    gNextObjectID += 3;
    slot->used = 1;
    slot->deviceID.store (deviceID, std::memory_order_relaxed);
    slot->inputStreamID.store (deviceID + 1, std::memory_order_relaxed);
    slot->outputStreamID.store (deviceID + 2, std::memory_order_relaxed);
    slot->uid = made.uid;
    slot->name = made.name;
    slot->inputStreamName = made.inputStreamName;
    slot->outputStreamName = made.outputStreamName;
    slot->channels.store (static_cast<UInt32> (inRequest.channels), std::memory_order_relaxed);
    slot->sampleRate = inRate;
    slot->inputActive = 1;
    slot->outputActive = 1;
    slot->ioRunCount = 0;
    pthread_mutex_lock (&slot->ioMutex);
    slot->anchorHostTime = 0;
    slot->periodCount = 0;
    slot->hostTicksPerFrame = gHostTicksPerSecond / inRate;
    slot->ring = made.ring;
    pthread_mutex_unlock (&slot->ioMutex);
    slot->leaseExpiry = inNow + SecondsToHostTicks (kLeaseSeconds);
    PublishSlot (slot);
    return 0;
}
} // namespace

OSStatus AddOrRenewDevice (CFStringRef inValue)
{
    CFArrayRef fields = CFStringCreateArrayBySeparatingStrings (nullptr, inValue, CFSTR ("\t"));
    if (fields == nullptr)
        return kAudioHardwareIllegalOperationError;

    AddRequest request {};
    if (! ParseAddRequest (fields, &request))
    {
        CFRelease (fields);
        return kAudioHardwareIllegalOperationError;
    }

    pthread_mutex_lock (&gStateMutex);
    const UInt64 now = mach_absolute_time();
    Float64 rate = kDefaultSampleRate;
    bool listChanged = false;
    OSStatus status = 0;

    DeviceSlot* found = FindByUID (request.uid);
    if (found != nullptr && found->channels.load (std::memory_order_relaxed) == static_cast<UInt32> (request.channels)
        && found->name != nullptr && CFStringCompare (found->name, request.name, 0) == kCFCompareEqualTo)
    {
        found->leaseExpiry = now + SecondsToHostTicks (kLeaseSeconds);
    }
    else
    {
        // Another name or channel count replaces the device: new IDs, the old rate.
        if (found != nullptr)
        {
            rate = found->sampleRate;
            RetireSlot (found, now);
            listChanged = true;
        }
        status = CreateDevice (request, rate, now);
        listChanged = listChanged || status == 0;
    }
    pthread_mutex_unlock (&gStateMutex);
    CFRelease (fields);

    if (listChanged)
        NotifyDeviceListChanged();
    return status;
}

void RemoveDevice (CFStringRef inUID)
{
    pthread_mutex_lock (&gStateMutex);
    DeviceSlot* found = FindByUID (inUID);
    // The default device (no lease) cannot be removed.
    if (found == nullptr || found->leaseExpiry == 0)
    {
        pthread_mutex_unlock (&gStateMutex);
        return;
    }
    RetireSlot (found, mach_absolute_time());
    pthread_mutex_unlock (&gStateMutex);
    NotifyDeviceListChanged();
}
