// Slot state transitions shared by initialisation, named devices and the sweep.
// All run under gStateMutex.

#include "DriverState.h"

#include <cstdlib>

// Every other field is written before this; lookups that see alive == 1 (acquire) see
// them all. The sequentially consistent store is the full fence between the fields and
// the flag (release alone would do for the lookups; it also keeps ThreadSanitizer, which
// does not model standalone fences, able to follow the publication).
void PublishSlot (DeviceSlot* ioSlot)
{
    ioSlot->alive.store (1, std::memory_order_seq_cst);
}

// The slot stays intact (strings, ring) until freed, at least kFreeDelaySeconds later,
// so an I/O call that found it just before keeps working on valid memory.
void RetireSlot (DeviceSlot* ioSlot, UInt64 inNow)
{
    ioSlot->alive.store (0, std::memory_order_seq_cst);
    ioSlot->freeAfter = inNow + SecondsToHostTicks (kFreeDelaySeconds);
}

void FreeSlot (DeviceSlot* ioSlot)
{
    pthread_mutex_lock (&ioSlot->ioMutex);
    std::free (ioSlot->ring);
    ioSlot->ring = nullptr;
    pthread_mutex_unlock (&ioSlot->ioMutex);

    CFStringRef* strings[] = { &ioSlot->uid, &ioSlot->name, &ioSlot->inputStreamName, &ioSlot->outputStreamName };
    for (CFStringRef* field : strings)
    {
        if (*field != nullptr)
            CFRelease (*field);
        *field = nullptr;
    }
    ioSlot->used = 0;
}
