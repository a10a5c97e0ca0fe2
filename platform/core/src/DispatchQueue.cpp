// Serial queues: one detached worker thread per queue runs its items in order.
//
// Every queued item also counts in a process-wide busy count (queued or running), which is what
// Dispatch_WaitIdle and the virtual clock wait on. An item holds a reference to its queue, so a
// queue outlives its work; its worker deletes it once it is released and drained.
#include "DispatchInternal.h"

#include <platform/VirtualClock.h>

#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <thread>

namespace
{
struct BusyCount
{
    std::mutex mutex;
    std::condition_variable idle;
    long count = 0;
};

// Never destroyed: detached workers may still finish items while the process exits.
BusyCount& busyCount()
{
    static BusyCount* busy = new BusyCount;
    return *busy;
}

thread_local DispatchQueue* tCurrentQueue = nullptr;

void workFinished()
{
    BusyCount& busy = busyCount();
    std::lock_guard<std::mutex> lock(busy.mutex);
    if (--busy.count == 0)
        busy.idle.notify_all();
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
        queue->wake.wait(lock, [queue] {
            return (!queue->items.empty() && queue->suspendCount == 0) || (queue->released && queue->items.empty());
        });
        if (queue->items.empty())
            break; // released and drained
        const DispatchWorkItem item = queue->items.front();
        queue->items.pop_front();
        lock.unlock();
        item.work(item.context);
        DispatchRelease(queue); // the item's reference; the last one only marks the queue released
        workFinished();
        lock.lock();
    }
    lock.unlock();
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
    {
        BusyCount& busy = busyCount();
        std::lock_guard<std::mutex> lock(busy.mutex);
        ++busy.count;
    }
    DispatchRetain(queue);
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->items.push_back({context, work});
    queue->wake.notify_one();
}

void DispatchQueueSuspend(DispatchQueue* queue)
{
    std::lock_guard<std::mutex> lock(queue->mutex);
    ++queue->suspendCount;
}

void DispatchQueueResume(DispatchQueue* queue)
{
    std::lock_guard<std::mutex> lock(queue->mutex);
    if (queue->suspendCount == 0)
        dispatchFatal("queue resumed more often than suspended");
    if (--queue->suspendCount == 0)
        queue->wake.notify_one();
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
    BusyCount& busy = busyCount();
    std::unique_lock<std::mutex> lock(busy.mutex);
    busy.idle.wait(lock, [&busy] { return busy.count == 0; });
}

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t)
{
    auto* queue = new DispatchQueue(label);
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
    std::unique_lock<std::mutex> lock(call.mutex);
    call.finished.wait(lock, [&call] { return call.done; });
}

void Dispatch_WaitIdle(void) { DispatchWaitIdle(); }
