// The job's time: when host blocks render, when the bridge keeps house and when the live report
// prints, on either clock.
//
// Real clock: device I/O runs on the server's own threads; play() renders the host's blocks on a
// thread of its own, paced by mach_absolute_time, while the calling (message) thread runs the
// message loop, where the bridge's 300 ms timer fires, and prints the report.
//
// Virtual clock: nothing runs by itself. Everything happens on the calling thread in time order:
// device cycles (AudioServer_AdvanceTime), the bridge's housekeeping every 300 ms of virtual
// time, host blocks and reports. The framework's timers (the bridge's own 300 ms timer among
// them) count real time; they fire only from the message loop, which never runs on this clock,
// so the job ticks the bridge here instead. The FIFO's time readings and the drivers' timers
// read the virtual clock. Work that those steps queue on the platform's dispatch queues (a rate change the
// server applies later, for one) is let finish before time moves on or a condition is checked,
// so nothing depends on how fast the machine runs it. The same command gives the same samples
// every time.
#pragma once

#include "WakeMeter.h"

#include <cstdint>
#include <functional>

class Timeline
{
public:
    struct Hooks
    {
        std::function<void()> housekeeping;   // virtual clock: the bridge's tick
        std::function<void(int)> runMessages; // real clock: runs the message loop for about so many ms
    };

    Timeline(bool virtualClock, Hooks hooks);

    bool isVirtual() const { return virtualClock; }

    // Seconds since the timeline was made, on the clock in use (any thread).
    double seconds() const;
    // The host time at which those seconds start.
    uint64_t originTicks() const { return startTicks; }

    // Lets time run (device I/O, housekeeping, messages) until done() holds or the timeout has
    // passed; true when done() held.
    bool waitFor(const std::function<bool()>& done, double timeoutSeconds);

    struct Schedule
    {
        int64_t blocks = 0;
        double blockSeconds = 0; // one host block on the device's clock, drift included
        double reportSeconds = 0.5;
        // Fault injection: block stallBlock and the blocks after it that fall due within
        // stallSeconds are rendered only after that time, at once, as by a host whose thread was
        // not woken in time. stallBlock < 0: no stall.
        int64_t stallBlock = -1;
        double stallSeconds = 0;
    };

    // Calls render(k) for k = 0 .. blocks - 1, block k at k * blockSeconds from now, and
    // report() every reportSeconds and once at the end (on the calling thread).
    void play(const Schedule& schedule, const std::function<void(int64_t)>& render,
              const std::function<void()>& report);

    // When play() began, that is when its block 0 was due, in seconds().
    double playStartSeconds() const { return double(playStartTicks - startTicks) * 1e-9; }

    // Real clock: how late the host's render thread was woken for its blocks.
    const WakeMeter& hostWakeMeter() const { return hostWake; }

    static constexpr uint64_t kHousekeepingTicks = 300'000'000; // 300 ms

private:
    // Virtual clock: moves time to `until`, ticking the bridge whenever its time falls due.
    void runUntil(uint64_t until);

    bool virtualClock;
    Hooks hooks;
    uint64_t startTicks;
    uint64_t nextHousekeeping;
    uint64_t playStartTicks = 0;
    WakeMeter hostWake;
};
