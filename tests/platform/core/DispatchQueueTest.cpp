#include <dispatch/dispatch.h>
#include <platform/VirtualClock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Log
{
    std::mutex mutex;
    std::vector<int> entries;

    void add(int value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(value);
    }
};

struct Step
{
    Log* log;
    int value;
};

void logStep(void* context)
{
    auto* step = static_cast<Step*>(context);
    step->log->add(step->value);
}

// A chain that hops between two queues: each link queues the next one on the other queue.
struct Chain
{
    dispatch_queue_t queues[2];
    std::atomic<int> remaining;
    std::atomic<int> ran{0};
};

void chainLink(void* context)
{
    auto* chain = static_cast<Chain*>(context);
    chain->ran.fetch_add(1);
    const int left = chain->remaining.fetch_sub(1) - 1;
    if (left > 0)
        dispatch_async_f(chain->queues[left % 2], chain, chainLink);
}
} // namespace

TEST(DispatchQueue, SerialQueueRunsItemsInOrderFromManyProducers)
{
    dispatch_queue_t queue = dispatch_queue_create("com.example.serial", DISPATCH_QUEUE_SERIAL);
    Log log;
    constexpr int kProducers = 3;
    constexpr int kPerProducer = 200;
    std::vector<Step> steps(kProducers * kPerProducer);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i)
            {
                Step& step = steps[static_cast<size_t>(p * kPerProducer + i)];
                step = {&log, p * kPerProducer + i};
                dispatch_async_f(queue, &step, logStep);
            }
        });
    for (auto& producer : producers)
        producer.join();
    Dispatch_WaitIdle();

    ASSERT_EQ(log.entries.size(), steps.size());
    // Each producer's items keep their relative order (the queue is FIFO and runs one at a time).
    std::vector<int> lastSeen(kProducers, -1);
    for (int value : log.entries)
    {
        const int producer = value / kPerProducer;
        EXPECT_GT(value, lastSeen[static_cast<size_t>(producer)]);
        lastSeen[static_cast<size_t>(producer)] = value;
    }
    dispatch_release(queue);
}

TEST(DispatchQueue, SyncRunsAfterEverythingQueuedBefore)
{
    dispatch_queue_t queue = dispatch_queue_create("com.example.sync", DISPATCH_QUEUE_SERIAL);
    Log log;
    Step first{&log, 1}, second{&log, 2}, third{&log, 3};
    dispatch_async_f(queue, &first, logStep);
    dispatch_async_f(queue, &second, logStep);
    dispatch_sync_f(queue, &third, logStep);
    // No wait: dispatch_sync_f has returned, so all three have run.
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.entries, (std::vector<int>{1, 2, 3}));
    dispatch_release(queue);
}

TEST(DispatchQueue, WaitIdleWaitsForWorkQueuedByWork)
{
    Chain chain{{dispatch_queue_create("com.example.a", DISPATCH_QUEUE_SERIAL),
                 dispatch_queue_create("com.example.b", DISPATCH_QUEUE_SERIAL)},
                50};
    dispatch_async_f(chain.queues[0], &chain, chainLink);
    Dispatch_WaitIdle();
    EXPECT_EQ(chain.ran.load(), 50);
    EXPECT_EQ(chain.remaining.load(), 0);
    dispatch_release(chain.queues[0]);
    dispatch_release(chain.queues[1]);
}

TEST(DispatchQueue, ReleasedQueueStillRunsWhatWasQueued)
{
    dispatch_queue_t queue = dispatch_queue_create("com.example.released", DISPATCH_QUEUE_SERIAL);
    std::latch gate(1);
    Log log;
    Step second{&log, 2};
    dispatch_async_f(queue, &gate, [](void* context) { static_cast<std::latch*>(context)->wait(); });
    dispatch_async_f(queue, &second, logStep);
    dispatch_release(queue); // the last reference goes while both items are still pending
    gate.count_down();
    Dispatch_WaitIdle();
    EXPECT_EQ(log.entries, (std::vector<int>{2}));
}

TEST(DispatchQueue, ContextTravelsWithTheObject)
{
    dispatch_queue_t queue = dispatch_queue_create(nullptr, DISPATCH_QUEUE_SERIAL);
    int value = 0;
    EXPECT_EQ(dispatch_get_context(queue), nullptr);
    dispatch_set_context(queue, &value);
    EXPECT_EQ(dispatch_get_context(queue), &value);
    dispatch_release(queue);
}

namespace
{
// What ran, in order, and whether two items ever ran at once.
struct Trace
{
    std::mutex mutex;
    std::condition_variable changed;
    std::string ran;
    int running = 0;
    bool overlapped = false;
    bool onCallerThread = false;
    std::thread::id caller = std::this_thread::get_id();
    dispatch_queue_t queues[2] = {};
};

struct Visit
{
    Trace* trace;
    char name;
};

void visit(void* context)
{
    auto& v = *static_cast<Visit*>(context);
    Trace& t = *v.trace;
    std::unique_lock<std::mutex> lock(t.mutex);
    t.overlapped |= t.running > 0;
    t.onCallerThread |= std::this_thread::get_id() == t.caller;
    ++t.running;
    t.ran += v.name;
    t.changed.notify_all();
    if (v.name == 'a')
    {
        // Gives any item that could run beside this one the time to start.
        t.changed.wait_for(lock, std::chrono::milliseconds(100), [&t] { return t.ran.size() > 1; });
    }
    if (v.name == 'b')
    {
        static Visit d{&t, 'd'};
        dispatch_async_f(t.queues[0], &d, visit);
    }
    --t.running;
}
} // namespace

// On the virtual clock, work waits until a waiter lets it run, and then runs one item at a time,
// on its queue's thread, in the order it was queued across queues (work queued by work included),
// so nothing depends on how threads are scheduled.
TEST(DispatchQueue, OnTheVirtualClockWorkRunsForAWaiterOneItemAtATimeInQueueingOrder)
{
    VirtualClock_Enable(1'000'000'000);
    Trace t;
    t.queues[0] = dispatch_queue_create("com.example.held.a", DISPATCH_QUEUE_SERIAL);
    t.queues[1] = dispatch_queue_create("com.example.held.b", DISPATCH_QUEUE_SERIAL);
    Visit a{&t, 'a'}, b{&t, 'b'}, c{&t, 'c'}, e{&t, 'e'};
    dispatch_async_f(t.queues[0], &a, visit);
    dispatch_async_f(t.queues[1], &b, visit);
    dispatch_async_f(t.queues[1], &c, visit);
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        EXPECT_EQ(t.ran, ""); // what a caller reads right after queueing is the state from before
    }
    Dispatch_WaitIdle();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        EXPECT_EQ(t.ran, "abcd");
        EXPECT_FALSE(t.overlapped);
        EXPECT_FALSE(t.onCallerThread);
    }

    // Back on the real clock, held work runs by itself again.
    dispatch_async_f(t.queues[1], &e, visit);
    VirtualClock_Disable();
    Dispatch_WaitIdle();
    EXPECT_EQ(t.ran, "abcde");
    dispatch_release(t.queues[0]);
    dispatch_release(t.queues[1]);
}
