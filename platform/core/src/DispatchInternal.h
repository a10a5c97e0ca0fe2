// The objects behind dispatch handles, and what the queue, timer and clock files share.
//
// Reference counts follow the CF contract: retain relaxed, release acq_rel, the last release
// destroys. A queue is destroyed by its own worker once it is released and drained; a timer
// source is kept alive by the timer machinery from its first resume until it is cancelled.
#pragma once

#include <dispatch/dispatch.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

struct DispatchObject
{
    enum class Kind { queue, source };

    explicit DispatchObject(Kind k) : kind(k) {}
    virtual ~DispatchObject() = default;
    DispatchObject(const DispatchObject&) = delete;
    DispatchObject& operator=(const DispatchObject&) = delete;

    const Kind kind;
    std::atomic<long> refCount{1};
    std::atomic<void*> context{nullptr};
};

struct DispatchWorkItem
{
    void* context;
    dispatch_function_t work;
    uint64_t sequence; // process-wide queueing order, from 1
};

struct DispatchQueue final : DispatchObject
{
    explicit DispatchQueue(const char* queueLabel)
        : DispatchObject(Kind::queue), label(queueLabel != nullptr ? queueLabel : "")
    {
    }

    const std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<DispatchWorkItem> items; // guarded by mutex
    int suspendCount = 0;               // guarded by mutex
    bool released = false;              // guarded by mutex: the last reference has gone
};

struct DispatchSource final : DispatchObject
{
    DispatchSource(DispatchQueue* target, uint64_t order);
    ~DispatchSource() override;

    DispatchQueue* const queue; // retained for the source's lifetime
    const uint64_t sequence;    // creation order: breaks ties between equal deadlines

    // Guarded by the timer mutex (DispatchTimer.cpp).
    dispatch_function_t handler = nullptr;
    uint64_t deadline = DISPATCH_TIME_FOREVER; // next due time, FOREVER when not armed
    uint64_t interval = DISPATCH_TIME_FOREVER; // FOREVER: fires once
    uint64_t leeway = 0;
    int suspendCount = 1; // sources start suspended
    bool cancelled = false;
    bool firePending = false;  // a firing is queued and has not started yet
    bool heldByTimers = false; // the timer machinery holds a reference (resumed, not cancelled)
};

inline DispatchObject* DispatchObjectFromHandle(dispatch_object_t object)
{
    return reinterpret_cast<DispatchObject*>(object);
}
inline DispatchQueue* DispatchQueueFromHandle(dispatch_queue_t queue)
{
    return static_cast<DispatchQueue*>(reinterpret_cast<DispatchObject*>(queue));
}
inline DispatchSource* DispatchSourceFromHandle(dispatch_source_t source)
{
    return static_cast<DispatchSource*>(reinterpret_cast<DispatchObject*>(source));
}

void DispatchRetain(DispatchObject* object);
void DispatchRelease(DispatchObject* object);

// Queues (DispatchQueue.cpp).
void DispatchQueueEnqueue(DispatchQueue* queue, void* context, dispatch_function_t work);
void DispatchQueueSuspend(DispatchQueue* queue);
void DispatchQueueResume(DispatchQueue* queue);
void DispatchQueueMarkReleased(DispatchQueue* queue);
// True on a queue's worker thread (while it runs work).
bool DispatchOnWorkerThread();
// Blocks until no work is queued or running anywhere. On the virtual clock queued work runs only
// in here, one item at a time in the order it was queued.
void DispatchWaitIdle();
// Lets the workers know that the clock changed mode (they hold work while it is virtual).
void DispatchQueuesClockChanged();

// Timers (DispatchTimer.cpp).
void DispatchSourceSuspend(DispatchSource* source);
void DispatchSourceResume(DispatchSource* source);
void DispatchSourceDestroy(DispatchSource* source);
// Fires the earliest armed timer due at or before limit, first moving virtual time to its due
// time. False when none is due.
bool DispatchTimersFireNextVirtual(uint64_t limit);
// Wakes the real-clock timer thread after a change of clock mode.
void DispatchTimersClockChanged();
