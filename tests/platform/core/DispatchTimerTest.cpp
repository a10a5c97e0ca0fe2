#include <dispatch/dispatch.h>
#include <mach/mach_time.h>
#include <platform/VirtualClock.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace
{
constexpr uint64_t kStart = 1000 * NSEC_PER_SEC;

// What the handlers saw: which timer fired and what the clock read at that moment.
struct Firings
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, uint64_t>> entries;

    void add(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.emplace_back(name, mach_absolute_time() - kStart);
        changed.notify_all();
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entries.size();
    }
};

struct Timer
{
    std::string name;
    Firings* firings;
    dispatch_queue_t followUpQueue = nullptr; // when set, each firing queues one more item there
    int followUps = 0;
    dispatch_source_t source = nullptr;
};

void onFollowUp(void* context)
{
    auto* timer = static_cast<Timer*>(context);
    ++timer->followUps; // only ever touched on followUpQueue
    timer->firings->add(timer->name + " follow-up");
}

void onFire(void* context)
{
    auto* timer = static_cast<Timer*>(context);
    timer->firings->add(timer->name);
    if (timer->followUpQueue != nullptr)
        dispatch_async_f(timer->followUpQueue, timer, onFollowUp);
}

class VirtualTimers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VirtualClock_Enable(kStart);
        queue = dispatch_queue_create("com.harrowind.vantrel.driver", DISPATCH_QUEUE_SERIAL);
    }

    void TearDown() override
    {
        for (Timer& timer : owned)
        {
            if (timer.source == nullptr)
                continue;
            dispatch_source_cancel(timer.source);
            dispatch_release(timer.source);
        }
        Dispatch_WaitIdle();
        dispatch_release(queue);
        VirtualClock_Disable();
    }

    // A resumed timer on the queue, set as the driver sets its sweep; the fixture cancels it.
    Timer& start(const char* name, uint64_t firstAfter, uint64_t interval, dispatch_queue_t followUpQueue = nullptr)
    {
        Timer& timer = owned.emplace_back();
        timer.name = name;
        timer.followUpQueue = followUpQueue;
        timer.firings = &firings;
        timer.source = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, queue);
        dispatch_set_context(timer.source, &timer);
        dispatch_source_set_event_handler_f(timer.source, onFire);
        dispatch_source_set_timer(timer.source, dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(firstAfter)),
                                  interval, NSEC_PER_SEC / 2);
        dispatch_resume(timer.source);
        return timer;
    }

    using Entries = std::vector<std::pair<std::string, uint64_t>>;
    Entries seen()
    {
        std::lock_guard<std::mutex> lock(firings.mutex);
        return firings.entries;
    }

    dispatch_queue_t queue = nullptr;
    Firings firings;
    std::deque<Timer> owned;
};

constexpr uint64_t ms(uint64_t n) { return n * NSEC_PER_MSEC; }
} // namespace

TEST_F(VirtualTimers, FirstFiresAtStartThenEveryIntervalAtItsDueTime)
{
    start("sweep", 2 * NSEC_PER_SEC, 2 * NSEC_PER_SEC);

    VirtualClock_Advance(ms(1999));
    EXPECT_TRUE(seen().empty());
    VirtualClock_Advance(ms(1));
    EXPECT_EQ(seen(), (Entries{{"sweep", ms(2000)}}));

    VirtualClock_Advance(ms(6500)); // 8.5 s: due at 4, 6 and 8 s, each seeing its own time
    EXPECT_EQ(seen(), (Entries{{"sweep", ms(2000)}, {"sweep", ms(4000)}, {"sweep", ms(6000)}, {"sweep", ms(8000)}}));
    EXPECT_EQ(mach_absolute_time() - kStart, ms(8500));
}

TEST_F(VirtualTimers, TimersFireInTimeOrderAndAdvanceWaitsForTheirWork)
{
    dispatch_queue_t other = dispatch_queue_create("com.example.other", DISPATCH_QUEUE_SERIAL);
    Timer& slow = start("slow", ms(300), ms(300), other);
    start("fast", ms(200), ms(200));
    start("once", ms(250), DISPATCH_TIME_FOREVER);

    VirtualClock_Advance(ms(650));
    // At 600 ms both are due: the one created first fires first, and its follow-up, which it
    // queued on another queue, has run before the next timer fires.
    EXPECT_EQ(seen(), (Entries{{"fast", ms(200)},
                               {"once", ms(250)},
                               {"slow", ms(300)},
                               {"slow follow-up", ms(300)},
                               {"fast", ms(400)},
                               {"slow", ms(600)},
                               {"slow follow-up", ms(600)},
                               {"fast", ms(600)}}));
    EXPECT_EQ(slow.followUps, 2);
    dispatch_release(other);
}

TEST_F(VirtualTimers, SuspendCancelAndResetTakeEffectAtOnce)
{
    Timer& timer = start("t", ms(100), ms(100));

    dispatch_suspend(timer.source);
    VirtualClock_Advance(ms(350));
    EXPECT_TRUE(seen().empty());
    dispatch_resume(timer.source); // overdue: fires once at the next advance, then keeps its phase
    VirtualClock_Advance(ms(100));
    EXPECT_EQ(seen(), (Entries{{"t", ms(350)}, {"t", ms(400)}}));

    dispatch_source_set_timer(timer.source, dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(ms(1000))),
                              DISPATCH_TIME_FOREVER, 0);
    VirtualClock_Advance(ms(2000));
    EXPECT_EQ(seen().size(), 3u);
    EXPECT_EQ(seen().back(), (std::pair<std::string, uint64_t>{"t", ms(1450)}));

    dispatch_source_set_timer(timer.source, DISPATCH_TIME_NOW, ms(10), 0);
    dispatch_source_cancel(timer.source);
    VirtualClock_Advance(ms(100));
    EXPECT_EQ(seen().size(), 3u);
}

TEST_F(VirtualTimers, ReleasedRunningTimerLivesUntilCancelled)
{
    // A resumed source is held by the timers, as on macOS: dropping the last reference of our own
    // leaves it firing, and cancelling drops the timers' hold.
    Timer& timer = start("orphan", ms(10), ms(10));
    dispatch_source_t unowned = timer.source;
    dispatch_release(timer.source);
    timer.source = nullptr;
    VirtualClock_Advance(ms(30));
    EXPECT_EQ(seen().size(), 3u);
    dispatch_source_cancel(unowned);
    VirtualClock_Advance(ms(30));
    EXPECT_EQ(seen().size(), 3u);
}

TEST(RealClockTimer, FiresFromRealTime)
{
    ASSERT_FALSE(VirtualClock_IsEnabled());
    dispatch_queue_t queue = dispatch_queue_create("com.example.real", DISPATCH_QUEUE_SERIAL);
    Firings firings;
    Timer timer{"real", &firings};
    timer.source = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, queue);
    dispatch_set_context(timer.source, &timer);
    dispatch_source_set_event_handler_f(timer.source, onFire);
    const uint64_t before = mach_absolute_time();
    dispatch_source_set_timer(timer.source, dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(ms(2))), ms(2), 0);
    dispatch_resume(timer.source);
    {
        std::unique_lock<std::mutex> lock(firings.mutex);
        // Generous bound for loaded sanitizer runs; it normally takes a few milliseconds.
        EXPECT_TRUE(firings.changed.wait_for(lock, std::chrono::seconds(20), [&] { return firings.entries.size() >= 3; }));
    }
    dispatch_source_cancel(timer.source);
    dispatch_release(timer.source);
    Dispatch_WaitIdle();
    dispatch_release(queue);
    EXPECT_GE(mach_absolute_time() - before, ms(6));
}
