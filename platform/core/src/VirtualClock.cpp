// The test-facing control of the virtual clock: switching it on and off, and advancing it while
// firing the dispatch timers that fall due, one at a time, each followed by a full drain (the
// only place, with Dispatch_WaitIdle, where queued work runs while the clock is virtual).
#include "Clock.h"
#include "DispatchInternal.h"

#include <mach/mach_time.h>
#include <platform/VirtualClock.h>

#include <mutex>

namespace
{
// Advances from several test threads are taken one after another.
std::mutex& advanceMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}
} // namespace

void VirtualClock_Enable(uint64_t startTicks)
{
    ClockSetVirtual(true, startTicks);
    DispatchTimersClockChanged();
    DispatchQueuesClockChanged();
}

void VirtualClock_Disable(void)
{
    ClockSetVirtual(false, 0);
    DispatchTimersClockChanged();
    DispatchQueuesClockChanged();
}

int VirtualClock_IsEnabled(void) { return ClockIsVirtual() ? 1 : 0; }

void VirtualClock_AdvanceTo(uint64_t ticks)
{
    std::lock_guard<std::mutex> lock(advanceMutex());
    if (!ClockIsVirtual())
        return;
    // Work queued before the advance finishes at the old time, so handlers meet a settled state.
    DispatchWaitIdle();
    while (DispatchTimersFireNextVirtual(ticks))
        DispatchWaitIdle();
    ClockAdvanceVirtualTo(ticks);
    DispatchWaitIdle();
}

void VirtualClock_Advance(uint64_t ticks)
{
    const uint64_t now = mach_absolute_time();
    VirtualClock_AdvanceTo(ticks > UINT64_MAX - now ? UINT64_MAX : now + ticks);
}
