// Stepped I/O on the virtual clock: a test moves time, and every cycle that falls due on the way
// runs at its due time, in time order across devices.
#include "Server.h"

#include <mach/mach_time.h>
#include <platform/VirtualClock.h>

#include <set>

namespace audioserver
{
namespace
{

std::mutex& stepMutex()
{
    static std::mutex m;
    return m;
}

// The stepped device whose next cycle is due first, not later than limit; null when none.
Device* earliestDue(UInt64 limit, const std::set<Device*>& skipped, UInt64& due)
{
    Device* earliest = nullptr;
    for (Device* d : knownDevices())
    {
        UInt64 t = 0;
        if (skipped.count(d) == 0 && nextSteppedDue(*d, t) && t <= limit && (earliest == nullptr || t < due))
        {
            earliest = d;
            due = t;
        }
    }
    return earliest;
}

// Runs the earliest due cycle. False when nothing was due by limit.
bool stepOnce(UInt64 limit, std::set<Device*>& skipped, Device*& ran)
{
    UInt64 due = 0;
    Device* d = earliestDue(limit, skipped, due);
    if (d == nullptr)
        return false;
    if (due > mach_absolute_time())
        VirtualClock_AdvanceTo(due);
    const bool cycled = runCycle(*d);
    finishDeferredStop(*d);
    if (! cycled)
    {
        // Let a queued check of the device's life decide; never retry it in this call.
        Dispatch_WaitIdle();
        skipped.insert(d);
    }
    ran = cycled ? d : nullptr;
    return true;
}

} // namespace
} // namespace audioserver

using namespace audioserver;

extern "C" OSStatus AudioServer_RunCycles(AudioObjectID device, UInt32 cycles)
{
    if (! VirtualClock_IsEnabled())
        return kAudioHardwareIllegalOperationError;
    Device* target = deviceFor(device);
    if (target == nullptr)
        return kAudioHardwareBadDeviceError;
    std::lock_guard lock(stepMutex());
    std::set<Device*> skipped;
    for (UInt32 done = 0; done < cycles;)
    {
        UInt64 due = 0;
        if (skipped.count(target) != 0 || ! nextSteppedDue(*target, due))
            return kAudioHardwareNotRunningError;
        Device* ran = nullptr;
        stepOnce(due, skipped, ran);
        if (ran == target)
            ++done;
    }
    Dispatch_WaitIdle();
    return 0;
}

extern "C" void AudioServer_AdvanceTime(UInt64 ticks)
{
    if (! VirtualClock_IsEnabled())
        return;
    std::lock_guard lock(stepMutex());
    const UInt64 end = mach_absolute_time() + ticks;
    std::set<Device*> skipped;
    Device* ran = nullptr;
    while (stepOnce(end, skipped, ran))
    {
    }
    VirtualClock_AdvanceTo(end);
}
