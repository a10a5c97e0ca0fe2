// AS_Initialize: publishes the default device and starts the lease sweep.

#include "DriverIdentity.h"
#include "DriverState.h"

#include <mach/mach_time.h>

#include <cstdlib>

// Puts a slot in the free state (used 0, alive 0) with every field cleared; ioMutex is left for
// the caller to initialize.
static void ZeroSlot (DeviceSlot* ioSlot)
{
    ioSlot->alive.store (0, std::memory_order_relaxed);
    ioSlot->used = 0;
    ioSlot->deviceID.store (0, std::memory_order_relaxed);
    ioSlot->inputStreamID.store (0, std::memory_order_relaxed);
    ioSlot->outputStreamID.store (0, std::memory_order_relaxed);
    ioSlot->uid = nullptr;
    ioSlot->name = nullptr;
    ioSlot->inputStreamName = nullptr;
    ioSlot->outputStreamName = nullptr;
    ioSlot->channels.store (0, std::memory_order_relaxed);
    ioSlot->sampleRate = 0.0;
    ioSlot->inputActive = 0;
    ioSlot->outputActive = 0;
    ioSlot->ioRunCount = 0;
    ioSlot->hostTicksPerFrame = 0.0;
    ioSlot->anchorHostTime = 0;
    ioSlot->periodCount = 0;
    ioSlot->ring = nullptr;
    ioSlot->leaseExpiry = 0;
    ioSlot->freeAfter = 0;
}

// A stored "SampleRate" counts only when it is a number equal to one of kSampleRates.
static Float64 StoredDefaultRate (void)
{
    Float64 rate = kDefaultSampleRate;
    if (gHost == nullptr)
        return rate;

    CFPropertyListRef stored = nullptr;
    // The stored value is owned here and released below; a failed copy or a missing key keeps
    // kDefaultSampleRate.
    if (gHost->CopyFromStorage (gHost, CFSTR ("SampleRate"), &stored) == 0 && stored != nullptr)
    {
        if (CFGetTypeID (stored) == CFNumberGetTypeID())
        {
            Float64 value = 0.0;
            // A failed conversion leaves 0, which SampleRateIndex rejects, so the default stays: a
            // stored 96000 gives index 3 and is used, while 22050 gives -1 and yields 48000.
            if (! CFNumberGetValue (static_cast<CFNumberRef> (stored), kCFNumberFloat64Type, &value))
                value = 0.0;
            if (SampleRateIndex (value) >= 0)
                rate = value;
        }
        CFRelease (stored);
    }
    return rate;
}

OSStatus AS_Initialize (AudioServerPlugInDriverRef inDriver, AudioServerPlugInHostRef inHost)
{
    if (! IsDriverRef (inDriver))
        return kAudioHardwareBadObjectError;

    gHost = inHost;
    mach_timebase_info_data_t timebase = { 0, 0 };
    (void) mach_timebase_info (&timebase);
    // Converts the timebase into ticks per second: numer 125 and denom 3 give 3e9 / 125 =
    // 24,000,000; numer equal to denom gives 1e9.
    gHostTicksPerSecond = static_cast<Float64> (timebase.denom) * 1e9 / static_cast<Float64> (timebase.numer);

    for (UInt32 i = 0; i < kDeviceSlotCount; ++i)
    {
        ZeroSlot (&gDevices[i]);
        pthread_mutex_init (&gDevices[i].ioMutex, nullptr);
    }

    // Slot 0 becomes the default device; with leaseExpiry 0 it has no lease, and the sweep skips
    // it anyway.
    DeviceSlot* slot = &gDevices[0];
    slot->used = 1;
    slot->deviceID.store (kDefaultDeviceID, std::memory_order_relaxed);
    slot->inputStreamID.store (kDefaultInputStreamID, std::memory_order_relaxed);
    slot->outputStreamID.store (kDefaultOutputStreamID, std::memory_order_relaxed);
    slot->uid = CFStringCreateCopy (nullptr, CFSTR (VANTREL_DRIVER_DEFAULT_DEVICE_UID));
    slot->name = CFStringCreateCopy (nullptr, CFSTR (VANTREL_DRIVER_DEFAULT_DEVICE_NAME));
    slot->inputStreamName = CFStringCreateWithFormat (nullptr, nullptr, CFSTR ("%@ Input"), slot->name);
    slot->outputStreamName = CFStringCreateWithFormat (nullptr, nullptr, CFSTR ("%@ Output"), slot->name);
    slot->channels.store (kDefaultChannels, std::memory_order_relaxed);
    slot->inputActive = 1;
    slot->outputActive = 1;
    // 24 channels of 16384 frames each make 393,216 zeroed floats.
    slot->ring = static_cast<Float32*> (std::calloc (static_cast<size_t> (kDefaultChannels) * kRingFrames,
                                                     sizeof (Float32)));
    slot->leaseExpiry = 0;

    slot->sampleRate = StoredDefaultRate();
    // At 48000 Hz and 1e9 ticks per second, this is about 20833 ticks per frame, so one
    // 16384-frame period is about 341 ms.
    slot->hostTicksPerFrame = gHostTicksPerSecond / slot->sampleRate;

    // On failure the slot is never published and gInitialized stays false, so no named device can
    // be created.
    if (slot->ring == nullptr)
        return kAudioHardwareUnspecifiedError;

    // Runs last, after the rate too, so a reader that sees alive == 1 finds every field set.
    PublishSlot (slot);

    gQueue = dispatch_queue_create (VANTREL_DRIVER_QUEUE_LABEL, DISPATCH_QUEUE_SERIAL);
    gSweepTimer = dispatch_source_create (DISPATCH_SOURCE_TYPE_TIMER, 0, 0, gQueue);
    const UInt64 interval = static_cast<UInt64> (kSweepSeconds * NSEC_PER_SEC);
    // First sweep after 2e9 ns, then every 2 s, with half a second of leeway.
    dispatch_source_set_timer (gSweepTimer, dispatch_time (DISPATCH_TIME_NOW, static_cast<int64_t> (interval)),
                               interval, NSEC_PER_SEC / 2);
    dispatch_source_set_event_handler_f (gSweepTimer, SweepDevices);
    dispatch_resume (gSweepTimer);

    // Set last, so a thread that loads true with acquire also sees gQueue and the published
    // default device.
    gInitialized.store (true, std::memory_order_release);
    return 0;
}
