// Timer sources and the clock that fires them.
//
// All timer state lives under one mutex. A firing marks the source pending, takes a reference and
// queues one item on the source's queue; that item clears the mark and calls the handler unless
// the source was cancelled meanwhile. A firing that falls due while the previous one is still
// pending is merged into it, as libdispatch does. With the real clock a detached thread sleeps
// until the earliest deadline; with the virtual clock only VirtualClock_Advance fires timers.
#include "Clock.h"
#include "DispatchInternal.h"

#include <mach/mach_time.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace
{
struct TimerState
{
    std::mutex mutex;
    std::condition_variable changed; // wakes the real-clock thread
    std::set<DispatchSource*> sources;
    uint64_t nextSequence = 0;
    bool threadStarted = false;
};

// Never destroyed: the timer thread runs until the process ends.
TimerState& timers()
{
    static TimerState* state = new TimerState;
    return *state;
}

bool isArmed(const DispatchSource* s)
{
    return s->suspendCount == 0 && !s->cancelled && s->deadline != DISPATCH_TIME_FOREVER;
}

// Earliest armed source, ties in creation order; null when none is armed. Caller holds the mutex.
DispatchSource* earliestArmed(TimerState& state)
{
    DispatchSource* best = nullptr;
    for (DispatchSource* s : state.sources)
        if (isArmed(s) && (best == nullptr || s->deadline < best->deadline ||
                           (s->deadline == best->deadline && s->sequence < best->sequence)))
            best = s;
    return best;
}

// The first deadline after now in the source's period, FOREVER for a one-shot or on overflow.
uint64_t nextDeadline(const DispatchSource* s, uint64_t now)
{
    const uint64_t period = s->interval;
    if (period == 0 || period == DISPATCH_TIME_FOREVER)
        return DISPATCH_TIME_FOREVER;
    const uint64_t periodsDue = (now >= s->deadline ? (now - s->deadline) / period : 0) + 1;
    if (periodsDue > (DISPATCH_TIME_FOREVER - 1 - s->deadline) / period)
        return DISPATCH_TIME_FOREVER;
    return s->deadline + periodsDue * period;
}

void runFiring(void* context)
{
    auto* source = static_cast<DispatchSource*>(context);
    dispatch_function_t handler;
    {
        std::lock_guard<std::mutex> lock(timers().mutex);
        source->firePending = false;
        handler = source->cancelled ? nullptr : source->handler;
    }
    if (handler != nullptr)
        handler(source->context.load(std::memory_order_acquire));
    DispatchRelease(source);
}

// Marks a due source fired and reschedules it; returns whether an item must be queued for it.
// Caller holds the mutex; an armed source is held by the timers, so the retain is safe.
bool fireLocked(DispatchSource* s, uint64_t now)
{
    s->deadline = nextDeadline(s, now);
    if (s->firePending)
        return false;
    s->firePending = true;
    DispatchRetain(s);
    return true;
}

void runRealClockThread()
{
    TimerState& state = timers();
    std::unique_lock<std::mutex> lock(state.mutex);
    std::vector<DispatchSource*> due;
    for (;;)
    {
        DispatchSource* next = ClockIsVirtual() ? nullptr : earliestArmed(state);
        if (next == nullptr)
        {
            state.changed.wait(lock);
            continue;
        }
        const uint64_t now = ClockRealNow();
        if (next->deadline > now)
        {
            // CLOCK_MONOTONIC is steady_clock's clock, so a deadline converts directly.
            const std::chrono::steady_clock::time_point wakeAt{std::chrono::nanoseconds(next->deadline)};
            state.changed.wait_until(lock, wakeAt);
            continue;
        }
        due.clear();
        for (DispatchSource* s : state.sources)
            if (isArmed(s) && s->deadline <= now && fireLocked(s, now))
                due.push_back(s);
        lock.unlock();
        for (DispatchSource* s : due)
            DispatchQueueEnqueue(s->queue, s, runFiring);
        lock.lock();
    }
}

DispatchSource* sourceFromHandle(dispatch_source_t source) { return DispatchSourceFromHandle(source); }
} // namespace

// Only its address matters: it names the timer type.
struct dispatch_source_type_s
{
    int unused;
};
const struct dispatch_source_type_s _dispatch_source_type_timer = {0};

DispatchSource::DispatchSource(DispatchQueue* target, uint64_t order)
    : DispatchObject(Kind::source), queue(target), sequence(order)
{
    DispatchRetain(queue);
}

DispatchSource::~DispatchSource() { DispatchRelease(queue); }

void DispatchSourceDestroy(DispatchSource* source)
{
    {
        std::lock_guard<std::mutex> lock(timers().mutex);
        timers().sources.erase(source);
    }
    delete source;
}

void DispatchSourceSuspend(DispatchSource* source)
{
    std::lock_guard<std::mutex> lock(timers().mutex);
    ++source->suspendCount;
}

void DispatchSourceResume(DispatchSource* source)
{
    TimerState& state = timers();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (source->suspendCount == 0)
        return;
    if (--source->suspendCount == 0 && !source->cancelled && !source->heldByTimers)
    {
        source->heldByTimers = true;
        DispatchRetain(source);
    }
    state.changed.notify_all();
}

bool DispatchTimersFireNextVirtual(uint64_t limit)
{
    TimerState& state = timers();
    std::unique_lock<std::mutex> lock(state.mutex);
    DispatchSource* next = earliestArmed(state);
    if (next == nullptr || next->deadline > limit)
        return false;
    ClockAdvanceVirtualTo(next->deadline);
    // An overdue timer (resumed late) fires once now and then keeps its phase.
    const bool queue = fireLocked(next, mach_absolute_time());
    lock.unlock();
    if (queue)
        DispatchQueueEnqueue(next->queue, next, runFiring);
    return true;
}

void DispatchTimersClockChanged()
{
    std::lock_guard<std::mutex> lock(timers().mutex);
    timers().changed.notify_all();
}

dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t, unsigned long,
                                         dispatch_queue_t queue)
{
    if (type != DISPATCH_SOURCE_TYPE_TIMER || queue == nullptr)
        return nullptr;
    TimerState& state = timers();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto* source = new DispatchSource(DispatchQueueFromHandle(queue), state.nextSequence++);
    state.sources.insert(source);
    if (!state.threadStarted)
    {
        state.threadStarted = true;
        std::thread(runRealClockThread).detach();
    }
    return reinterpret_cast<dispatch_source_t>(static_cast<DispatchObject*>(source));
}

void dispatch_source_set_timer(dispatch_source_t source, dispatch_time_t start, uint64_t interval, uint64_t leeway)
{
    const uint64_t first = start == DISPATCH_TIME_NOW ? mach_absolute_time() : start;
    DispatchSource* s = sourceFromHandle(source);
    TimerState& state = timers();
    std::lock_guard<std::mutex> lock(state.mutex);
    s->deadline = first;
    s->interval = interval;
    s->leeway = leeway;
    state.changed.notify_all();
}

void dispatch_source_set_event_handler_f(dispatch_source_t source, dispatch_function_t handler)
{
    std::lock_guard<std::mutex> lock(timers().mutex);
    sourceFromHandle(source)->handler = handler;
}

void dispatch_source_cancel(dispatch_source_t source)
{
    DispatchSource* s = sourceFromHandle(source);
    bool wasHeld;
    {
        std::lock_guard<std::mutex> lock(timers().mutex);
        s->cancelled = true;
        wasHeld = s->heldByTimers;
        s->heldByTimers = false;
    }
    if (wasHeld)
        DispatchRelease(s); // outside the mutex: this may destroy the source
}

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta)
{
    if (when == DISPATCH_TIME_FOREVER)
        return DISPATCH_TIME_FOREVER;
    const uint64_t base = when == DISPATCH_TIME_NOW ? mach_absolute_time() : when;
    if (delta >= 0)
    {
        const auto forward = static_cast<uint64_t>(delta);
        return forward >= DISPATCH_TIME_FOREVER - base ? DISPATCH_TIME_FOREVER : base + forward;
    }
    // Never NOW (0), which would mean "read the clock" to whoever receives it.
    const uint64_t back = static_cast<uint64_t>(-(delta + 1)) + 1;
    return back >= base ? 1 : base - back;
}
