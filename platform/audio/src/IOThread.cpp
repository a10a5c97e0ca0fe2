// The I/O thread of a device whose I/O runs on the real clock: it sleeps until the next cycle
// falls due on mach_absolute_time and runs it.
#include "Server.h"

#include <mach/mach_time.h>

#include <chrono>

namespace audioserver
{
namespace
{

// The longest single sleep, so a quit or a restart is noticed promptly.
constexpr UInt64 kMaxSleepNanoseconds = 2'000'000;

UInt64 ticksToNanoseconds(UInt64 ticks)
{
    mach_timebase_info_data_t timebase { 1, 1 };
    mach_timebase_info(&timebase);
    return ticks * timebase.numer / timebase.denom;
}

void ioThreadMain(Device* d)
{
    for (;;)
    {
        {
            std::unique_lock lock(d->wakeMutex);
            for (;;)
            {
                if (d->quit)
                    return;
                UInt64 wait = kMaxSleepNanoseconds;
                if (d->ioActive.load())
                {
                    const UInt64 due = d->nextDueTicks.load();
                    const UInt64 now = mach_absolute_time();
                    if (now >= due)
                        break;
                    wait = std::min(wait, ticksToNanoseconds(due - now));
                }
                d->wake.wait_for(lock, std::chrono::nanoseconds(wait));
            }
        }
        const bool ran = runCycle(*d);
        if (finishDeferredStop(*d))
            return;
        if (! ran)
        {
            std::unique_lock lock(d->wakeMutex);
            d->wake.wait_for(lock, std::chrono::nanoseconds(kMaxSleepNanoseconds));
        }
    }
}

} // namespace

void startIOThread(Device& d)
{
    if (d.ioThread.joinable())
        d.ioThread.join();
    {
        std::lock_guard lock(d.wakeMutex);
        d.quit = false;
    }
    d.ioThread = std::thread(ioThreadMain, &d);
}

void stopIOThread(Device& d)
{
    {
        std::lock_guard lock(d.wakeMutex);
        d.quit = true;
    }
    d.wake.notify_all();
    if (d.ioThread.joinable() && d.ioThread.get_id() != std::this_thread::get_id())
        d.ioThread.join();
}

} // namespace audioserver
