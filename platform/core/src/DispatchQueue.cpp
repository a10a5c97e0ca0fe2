// Serial queues: one detached worker thread per queue runs its items in order.
//
// Every queued item also counts in a process-wide busy count (queued or running), which is what
// Dispatch_WaitIdle and the virtual clock wait on. An item holds a reference to its queue, so a
// queue outlives its work; its worker deletes it once it is released and drained.
//
// On the real clock the workers run their items as soon as they can, side by side. On the
// virtual clock nothing may depend on how the machine schedules threads, so the workers hold
// their items: only a waiter (Dispatch_WaitIdle, and through it every advance of the clock)
// lets them run, one item at a time, in the order they were queued across all queues, each on
// its own queue's thread. Work queued by a running item joins the same order. What a caller
// reads right after queueing work is then always the state from before that work, and what
// the work does is finished before the clock moves on.
//
// Lock order: the scheduler's mutex, then a queue's mutex. A worker never takes the scheduler's
// mutex while it holds its queue's.
#include "Clock.h"
#include "DispatchInternal.h"

#include <platform/VirtualClock.h>

#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <set>
#include <thread>

namespace
{
struct Scheduler
{
    std::mutex mutex;
    std::condition_variable changed; // an item finished, a queue resumed or the clock changed mode
    long busy = 0;                   // items queued or running
    uint64_t nextSequence = 1;
    std::set<DispatchQueue*> queues; // every live queue
    // The one item the workers may start on the virtual clock, 0 for none. Written under the
    // mutex; workers read it under their queue's mutex, and the writer takes that mutex before
    // it wakes them, so a worker never misses its turn.
    std::atomic<uint64_t> granted{0};
};

// Never destroyed: detached workers may still finish items while the process exits.
Scheduler& scheduler()
{
    static Scheduler* instance = new Scheduler;
    return *instance;
}

thread_local DispatchQueue* tCurrentQueue = nullptr;

void workFinished(uint64_t sequence)
{
    Scheduler& s = scheduler();
    std::lock_guard<std::mutex> lock(s.mutex);
    --s.busy;
    if (s.granted.load(std::memory_order_relaxed) == sequence)
        s.granted.store(0, std::memory_order_relaxed);
    s.changed.notify_all();
}

// Whether the worker may start its queue's next item now. Caller holds the queue's mutex.
bool mayStart(const DispatchQueue* queue)
{
    if (queue->items.empty() || queue->suspendCount != 0)
        return false;
    return !ClockIsVirtual() || queue->items.front().sequence == scheduler().granted.load(std::memory_order_relaxed);
}

// Virtual clock: lets the earliest queued item that can run start. Caller holds the
// scheduler's mutex and no item is granted; false when none can run.
bool grantEarliest(Scheduler& s)
{
    DispatchQueue* earliest = nullptr;
    uint64_t sequence = 0;
    for (DispatchQueue* queue : s.queues)
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (!queue->items.empty() && queue->suspendCount == 0
            && (earliest == nullptr || queue->items.front().sequence < sequence))
        {
            earliest = queue;
            sequence = queue->items.front().sequence;
        }
    }
    if (earliest == nullptr)
        return false;
    s.granted.store(sequence, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(earliest->mutex);
    earliest->wake.notify_one();
    return true;
}

void runWorker(DispatchQueue* queue)
{
    // Thread names are limited to 15 characters; the tail of a reverse-DNS label says most.
    const std::string& label = queue->label;
    const std::string name = label.size() > 15 ? label.substr(label.size() - 15) : label;
    pthread_setname_np(pthread_self(), name.c_str());
    tCurrentQueue = queue;

    std::unique_lock<std::mutex> lock(queue->mutex);
    for (;;)
    {
        queue->wake.wait(lock, [queue] { return mayStart(queue) || (queue->released && queue->items.empty()); });
        if (queue->items.empty())
            break; // released and drained
        const DispatchWorkItem item = queue->items.front();
        queue->items.pop_front();
        lock.unlock();
        item.work(item.context);
        DispatchRelease(queue); // the item's reference; the last one only marks the queue released
        workFinished(item.sequence);
        lock.lock();
    }
    lock.unlock();
    {
        Scheduler& s = scheduler();
        std::lock_guard<std::mutex> schedulerLock(s.mutex);
        s.queues.erase(queue);
    }
    delete queue;
}

[[noreturn]] void dispatchFatal(const char* what)
{
    std::fprintf(stderr, "dispatch: %s\n", what);
    std::abort();
}

struct SyncCall
{
    void* context;
    dispatch_function_t work;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

void runSyncCall(void* context)
{
    auto* call = static_cast<SyncCall*>(context);
    call->work(call->context);
    std::lock_guard<std::mutex> lock(call->mutex);
    call->done = true;
    call->finished.notify_one(); // under the lock: the caller's frame holding call may go right after
}
} // namespace

void DispatchQueueEnqueue(DispatchQueue* queue, void* context, dispatch_function_t work)
{
    DispatchRetain(queue);
    // Numbered and queued in one step, so every queue holds its items in sequence order.
    Scheduler& s = scheduler();
    std::lock_guard<std::mutex> schedulerLock(s.mutex);
    ++s.busy;
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->items.push_back({context, work, s.nextSequence++});
    queue->wake.notify_one();
}

void DispatchQueueSuspend(DispatchQueue* queue)
{
    std::lock_guard<std::mutex> lock(queue->mutex);
    ++queue->suspendCount;
}

void DispatchQueueResume(DispatchQueue* queue)
{
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (queue->suspendCount == 0)
            dispatchFatal("queue resumed more often than suspended");
        if (--queue->suspendCount != 0)
            return;
        queue->wake.notify_one();
    }
    // A waiter on the virtual clock may be waiting for this queue's items.
    Scheduler& s = scheduler();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.changed.notify_all();
}

void DispatchQueueMarkReleased(DispatchQueue* queue)
{
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->released = true;
    queue->wake.notify_one(); // under the lock: the worker may delete the queue as soon as we unlock
}

bool DispatchOnWorkerThread() { return tCurrentQueue != nullptr; }

void DispatchWaitIdle()
{
    if (DispatchOnWorkerThread())
        dispatchFatal("waiting for idle queues from dispatch work would never return");
    Scheduler& s = scheduler();
    std::unique_lock<std::mutex> lock(s.mutex);
    while (s.busy != 0)
    {
        if (ClockIsVirtual() && s.granted.load(std::memory_order_relaxed) == 0)
            grantEarliest(s);
        s.changed.wait(lock);
    }
}

void DispatchQueuesClockChanged()
{
    Scheduler& s = scheduler();
    std::lock_guard<std::mutex> schedulerLock(s.mutex);
    for (DispatchQueue* queue : s.queues)
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->wake.notify_one();
    }
    s.changed.notify_all();
}

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t)
{
    auto* queue = new DispatchQueue(label);
    {
        Scheduler& s = scheduler();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.queues.insert(queue);
    }
    std::thread(runWorker, queue).detach();
    return reinterpret_cast<dispatch_queue_t>(static_cast<DispatchObject*>(queue));
}

void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work)
{
    DispatchQueueEnqueue(DispatchQueueFromHandle(queue), context, work);
}

void dispatch_sync_f(dispatch_queue_t queue, void* context, dispatch_function_t work)
{
    DispatchQueue* q = DispatchQueueFromHandle(queue);
    if (tCurrentQueue == q)
        dispatchFatal("dispatch_sync_f onto the queue that is running the caller");
    SyncCall call{context, work, {}, {}, false};
    DispatchQueueEnqueue(q, &call, runSyncCall);
    if (ClockIsVirtual())
    {
        // Held work runs only for a waiter: this caller is one, unless it is itself held work,
        // which runs alone and would wait for itself.
        if (DispatchOnWorkerThread())
            dispatchFatal("dispatch_sync_f from dispatch work on the virtual clock would never return");
        DispatchWaitIdle();
    }
    std::unique_lock<std::mutex> lock(call.mutex);
    call.finished.wait(lock, [&call] { return call.done; });
}

void Dispatch_WaitIdle(void) { DispatchWaitIdle(); }
