#include "BridgeTestSupport.h"

#include <atomic>
#include <condition_variable>
#include <thread>

using DeviceBridgeLifetime = BridgeTest;

// A tick running on one thread (the message thread, in the plug-in) while the last reference
// goes on another: the destructor must let the tick finish before it tears anything down.
TEST_F (DeviceBridgeLifetime, DestructorWaitsForATickInProgress)
{
    hal().addCreatesDevice = true;
    auto bridge = DeviceBridge::named ("busy");
    auto client = makeClient (2);
    bridge->add (client.get());
    tick (*bridge);
    bridge->remove (client.get());
    hal().requests.clear();

    std::mutex m;
    std::condition_variable cv;
    bool tickEntered = false;
    bool releaseTick = false;
    std::atomic<bool> destroyed { false };

    hal().onDeviceLookup = [&]
    {
        std::unique_lock<std::mutex> l (m);
        tickEntered = true;
        cv.notify_all();
        cv.wait (l, [&] { return releaseTick; });
    };

    std::thread ticker ([raw = bridge.get()] { raw->housekeeping(); });
    {
        std::unique_lock<std::mutex> l (m);
        cv.wait (l, [&] { return tickEntered; });
    }

    std::thread destroyer ([&bridge, &destroyed]
                           {
                               bridge.reset();
                               destroyed = true;
                           });

    // A wrong destructor would be done (and have asked for removal) well within this time.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_FALSE (destroyed.load());
    {
        const std::lock_guard<std::recursive_mutex> guard (hal().mutex);
        EXPECT_TRUE (hal().requests.empty());
    }

    {
        const std::lock_guard<std::recursive_mutex> guard (hal().mutex);
        hal().onDeviceLookup = nullptr;
    }
    {
        const std::lock_guard<std::mutex> l (m);
        releaseTick = true;
    }
    cv.notify_all();

    ticker.join();
    destroyer.join();
    EXPECT_TRUE (destroyed.load());
    EXPECT_EQ (hal().requests, (std::vector<std::string> { "vtRm " + namedUid ("62757379") }));
}
