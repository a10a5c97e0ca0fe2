/*
 * Drives the job's time on one of two clocks, counted in ticks from startTicks. On the virtual
 * clock, runUntil moves the server's time forward in slices that stop at each housekeeping tick,
 * so waitFor and play interleave device I/O, the bridge's tick, host blocks and reports on the
 * calling thread. On the real clock, play renders blocks on a thread of its own, paced by
 * sleeping, while the calling thread runs the message loop and prints reports. nextHousekeeping is
 * state shared by runUntil and waitFor, stepped by 300 ms at each tick.
 */
#include "Timeline.h"

#include <mach/mach_time.h>
#include <platform/AudioServer.h>
#include <platform/VirtualClock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{

// Ticks are nanoseconds on this platform (timebase 1/1).
uint64_t ticksFor(double seconds)
{
    return uint64_t(std::llround(seconds * 1e9));
}

} // namespace

Timeline::Timeline(bool useVirtualClock, Hooks h)
    : virtualClock(useVirtualClock), hooks(std::move(h)), startTicks(mach_absolute_time()),
      nextHousekeeping(startTicks + kHousekeepingTicks)
{
}

double Timeline::seconds() const
{
    return double(mach_absolute_time() - startTicks) * 1e-9;
}

void Timeline::runUntil(uint64_t until)
{
    for (;;)
    {
        const uint64_t now = mach_absolute_time();
        // Never steps past the next tick, so housekeeping runs at its due time: with until at 1.0
        // s and the tick due at 0.9 s, time moves to 0.9 s, the bridge ticks, and the loop then
        // moves on to 1.0 s.
        const uint64_t next = std::min(until, nextHousekeeping);
        if (next > now)
            AudioServer_AdvanceTime(next - now);
        // Time stopped short of the tick, so until came first and there is nothing to tick.
        if (mach_absolute_time() < nextHousekeeping)
            break;
        hooks.housekeeping();
        // The tick may have asked the server for something (a rate, a device): let it finish.
        Dispatch_WaitIdle();
        // Stepped from the due time, not from now, so the ticks stay on the 300 ms grid.
        nextHousekeeping += kHousekeepingTicks;
    }
}

bool Timeline::waitFor(const std::function<bool()>& done, double timeoutSeconds)
{
    const uint64_t deadline = mach_absolute_time() + ticksFor(timeoutSeconds);
    for (;;)
    {
        if (virtualClock)
            Dispatch_WaitIdle(); // what the last step asked of the server lands before the check
        if (done())
            break;
        const uint64_t now = mach_absolute_time();
        if (now >= deadline)
            return false;
        // Virtual clock: runs at most to the next tick, so done() is checked again after each
        // housekeeping. Real clock: the message loop runs about 10 ms between checks.
        if (virtualClock)
            runUntil(std::min(deadline, nextHousekeeping));
        else
            hooks.runMessages(10);
    }
    return true;
}

void Timeline::play(const Schedule& schedule, const std::function<void(int64_t)>& render,
                    const std::function<void()>& report)
{
    const uint64_t start = mach_absolute_time();
    playStartTicks = start;
    // The time the stalled block is finally rendered: its own due time plus stallSeconds. With
    // stallBlock 10, blockSeconds 0.01 and stallSeconds 0.05, stallEnd is start + 0.15 s; blocks
    // 10 to 14 (due 0.10 to 0.14 s) all wait until 0.15 s, and block 15 is due then anyway.
    const uint64_t stallEnd = schedule.stallBlock >= 0
                                ? start + ticksFor(double(schedule.stallBlock) * schedule.blockSeconds
                                                   + schedule.stallSeconds)
                                : 0;
    const auto nominalDue = [&](int64_t block) { return start + ticksFor(double(block) * schedule.blockSeconds); };
    const auto dueOf = [&](int64_t block) {
        const uint64_t due = nominalDue(block);
        return schedule.stallBlock >= 0 && block >= schedule.stallBlock ? std::max(due, stallEnd) : due;
    };
    const uint64_t reportTicks = ticksFor(schedule.reportSeconds);
    uint64_t nextReport = start + reportTicks;
    // The closing report, unless a periodic one has only just been printed.
    const auto finalReport = [&] {
        // nextReport - reportTicks is when the last report was due; with reportSeconds 0.5 the
        // closing report is skipped when less than 0.125 s has passed since it.
        if (mach_absolute_time() >= nextReport - reportTicks + reportTicks / 4)
            report();
    };

    if (virtualClock)
    {
        for (int64_t block = 0; block < schedule.blocks;)
        {
            // Stops at the block's due time or the report's, whichever is first; a report due at
            // the same time as a block prints before it renders.
            runUntil(std::min(dueOf(block), nextReport));
            if (mach_absolute_time() >= nextReport)
            {
                report();
                nextReport += reportTicks;
            }
            // The block index moves only when a block renders, so a step that stopped for a report
            // loops again to reach the block.
            if (mach_absolute_time() >= dueOf(block))
                render(block++);
        }
        finalReport();
        return;
    }

    std::atomic<bool> finished { false };
    // Captures schedule, render and the lambdas by reference; the join below keeps them alive
    // until the thread is done.
    std::thread host([&] {
        for (int64_t block = 0; block < schedule.blocks; ++block)
        {
            const uint64_t due = dueOf(block);
            const uint64_t now = mach_absolute_time();
            if (due > now)
                std::this_thread::sleep_for(std::chrono::nanoseconds(due - now));
            // Against when the block was due had nothing stalled: a stall is lateness too.
            hostWake.record(int64_t(mach_absolute_time()) - int64_t(nominalDue(block)));
            render(block);
        }
        finished.store(true);
    });
    // The calling thread keeps the message loop and the reports going until the render thread has
    // rendered its last block.
    while (! finished.load())
    {
        hooks.runMessages(10);
        if (mach_absolute_time() >= nextReport)
        {
            report();
            nextReport += reportTicks;
        }
    }
    host.join();
    finalReport();
}
