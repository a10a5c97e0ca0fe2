// mach_absolute_time and the virtual clock's state.
//
// Contract: a test thread writes the virtual time (enable, advance), any thread reads it, real-time
// threads included. The value is stored before the enabled flag is released, and readers acquire
// the flag, so a reader that sees the clock enabled also sees its start value. Later advances
// are single atomic stores that readers pick up on their next read; nothing else hangs on them.
#include "Clock.h"

#include <mach/mach_time.h>
#include <platform/VirtualClock.h>

#include <atomic>
#include <ctime>

namespace
{
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "real-time threads read the clock and must never block on it");

std::atomic<bool> gVirtualEnabled{false};
std::atomic<uint64_t> gVirtualNow{0};
} // namespace

uint64_t ClockRealNow()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

bool ClockIsVirtual() { return gVirtualEnabled.load(std::memory_order_acquire); }

void ClockAdvanceVirtualTo(uint64_t ticks)
{
    uint64_t now = gVirtualNow.load(std::memory_order_relaxed);
    while (now < ticks && !gVirtualNow.compare_exchange_weak(now, ticks, std::memory_order_release))
    {
    }
}

void ClockSetVirtual(bool enabled, uint64_t startTicks)
{
    if (enabled)
        gVirtualNow.store(startTicks, std::memory_order_relaxed);
    gVirtualEnabled.store(enabled, std::memory_order_release);
}

uint64_t mach_absolute_time(void)
{
    if (gVirtualEnabled.load(std::memory_order_acquire))
        return gVirtualNow.load(std::memory_order_acquire);
    return ClockRealNow();
}

kern_return_t mach_timebase_info(mach_timebase_info_t info)
{
    if (info == nullptr)
        return KERN_INVALID_ARGUMENT;
    info->numer = 1;
    info->denom = 1;
    return KERN_SUCCESS;
}
