#include "AllocationCounter.h"
#include "BridgeTestSupport.h"
#include "OutputBuffers.h"

#include "bridge/MainDeviceBridge.h"

#include <thread>

// The Send device I/O callback, called directly as the server would. Clients carry a constant
// level per channel: once a FIFO's history is full of one value its interpolator returns that
// value exactly whatever the resampling step, so every mixed sample is exact.
class SendIoProc : public BridgeTest
{
protected:
    static std::unique_ptr<BridgeClient> flowingClient (const std::vector<float>& levels)
    {
        const auto n = (int) levels.size();
        auto client = makeClient (n);
        pushLevels (*client, levels, 8);

        // Start draining and fill the history with the levels.
        std::vector<float> sink (512);
        std::vector<float*> outs ((size_t) n, sink.data());
        client->fifo.pull (outs.data(), n, 512);

        pushLevels (*client, levels, 8);
        return client;
    }

    static void pushLevels (BridgeClient& client, const std::vector<float>& levels, int blocks)
    {
        std::vector<std::vector<float>> channels;
        std::vector<const float*> inputs;

        for (auto level : levels)
            channels.emplace_back (512, level);

        for (auto& c : channels)
            inputs.push_back (c.data());

        for (int b = 0; b < blocks; ++b)
            client.fifo.push (inputs.data(), (int) inputs.size(), 512);
    }

    static void setSlot (BridgeClient& client, int slot, int32_t route, int32_t source)
    {
        client.route[slot] = route;
        client.source[slot] = source;
    }

    static OSStatus cycle (DeviceBridge& bridge, AudioBufferList* output)
    {
        return DeviceBridge::ioProc (0, nullptr, nullptr, nullptr, output, nullptr, &bridge);
    }

    MainDeviceBridge bridge;
};

TEST_F (SendIoProc, SumsRoutedSlotsAndSkipsBadRoutesAndSources)
{
    auto a = flowingClient ({ 1, 2, 4, 8, 16, 32 });
    setSlot (*a, 0, 0, 0);  // +1 into channel 0
    setSlot (*a, 1, -1, 1); // off
    setSlot (*a, 2, 24, 2); // no such device channel
    setSlot (*a, 3, 3, -1); // off
    setSlot (*a, 4, 4, 6);  // not a channel of this FIFO
    setSlot (*a, 5, 0, 5);  // +32 into channel 0

    auto b = flowingClient ({ 64, 128 });
    setSlot (*b, 0, 0, 1);  // +128 into channel 0
    setSlot (*b, 1, 23, 0); // +64 into the last channel written

    bridge.add (a.get());
    bridge.add (b.get());

    OutputBuffers out ({ 24 }, 512);
    EXPECT_EQ (cycle (bridge, out.list()), 0);

    EXPECT_TRUE (out.channelIs (0, 0, 1 + 32 + 128, 0, 512));
    EXPECT_TRUE (out.channelIs (0, 23, 64, 0, 512));

    for (int ch = 1; ch < 23; ++ch)
        EXPECT_TRUE (out.channelIs (0, ch, 0, 0, 512)) << ch;

    bridge.remove (a.get());
    bridge.remove (b.get());
}

TEST_F (SendIoProc, WalksTheBuffersToTheDeviceChannel)
{
    auto client = flowingClient ({ 1, 2 });
    setSlot (*client, 0, 13, 0);
    setSlot (*client, 1, 0, 1);
    bridge.add (client.get());

    OutputBuffers twelveAndTwelve ({ 12, 12 }, 256);
    cycle (bridge, twelveAndTwelve.list());
    EXPECT_TRUE (twelveAndTwelve.channelIs (1, 1, 1, 0, 256)); // device channel 13
    EXPECT_TRUE (twelveAndTwelve.channelIs (0, 0, 2, 0, 256));
    EXPECT_TRUE (twelveAndTwelve.channelIs (0, 1, 0, 0, 256));
    EXPECT_TRUE (twelveAndTwelve.channelIs (1, 0, 0, 0, 256));

    // Past the last buffer, or into a buffer without data: nothing is written.
    setSlot (*client, 0, 20, 0);
    OutputBuffers eight ({ 8 }, 256);
    cycle (bridge, eight.list());
    EXPECT_TRUE (eight.channelIs (0, 0, 2, 0, 256));

    for (int ch = 1; ch < 8; ++ch)
        EXPECT_TRUE (eight.channelIs (0, ch, 0, 0, 256)) << ch;

    setSlot (*client, 0, 3, 0);
    OutputBuffers nullFirst ({ 2, 2 }, 256);
    nullFirst.buffer (0).mData = nullptr;
    cycle (bridge, nullFirst.list());
    EXPECT_TRUE (nullFirst.channelIs (1, 1, 1, 0, 256));
    EXPECT_TRUE (nullFirst.channelIs (1, 0, 0, 0, 256));
    EXPECT_TRUE (nullFirst.channelIs (0, 0, 7, 0, 256)); // untouched

    bridge.remove (client.get());
}

TEST_F (SendIoProc, WritesEachBufferOnlyAsFarAsItsOwnSize)
{
    auto client = flowingClient ({ 1, 2 });
    setSlot (*client, 0, 0, 0);
    setSlot (*client, 1, 2, 1); // first channel of the second buffer
    bridge.add (client.get());

    // The second buffer claims only 256 of the 512 frames the first one holds.
    OutputBuffers out ({ 2, 2 }, 512);
    out.buffer (1).mDataByteSize = 256 * 2 * sizeof (float);
    cycle (bridge, out.list());

    EXPECT_TRUE (out.channelIs (0, 0, 1, 0, 512));
    EXPECT_TRUE (out.channelIs (1, 0, 2, 0, 256));
    EXPECT_TRUE (out.channelIs (1, 0, 7, 256, 512)); // beyond its size: never written
    EXPECT_TRUE (out.channelIs (1, 1, 7, 256, 512));
    bridge.remove (client.get());
}

TEST_F (SendIoProc, LongCycleIsPulledInChunksOfAtMost2048Frames)
{
    auto client = makeClient (2);
    setSlot (*client, 1, 1, 1);
    pushLevels (*client, { 0.5f, 0.25f }, 8);
    bridge.add (client.get());

    OutputBuffers warmUp ({ 2 }, 256);
    cycle (bridge, warmUp.list());
    pushLevels (*client, { 0.5f, 0.25f }, 12); // enough for 5000 frames without an overrun

    const auto before = client->fifo.readPos.load();
    OutputBuffers out ({ 2 }, 5000);
    cycle (bridge, out.list());
    const auto consumed = client->fifo.readPos.load() - before;

    // 2048 + 2048 + 904: the largest pull is one chunk, every frame is delivered, and the FIFO
    // gave up about 5000 frames (the trim moves that by a few), not a chunk more or less.
    EXPECT_EQ (client->fifo.maxPullFrames, 2048);
    EXPECT_TRUE (out.channelIs (0, 0, 0.5f, 0, 5000));
    EXPECT_TRUE (out.channelIs (0, 1, 0.25f, 0, 5000));
    EXPECT_GE (consumed, 4990);
    EXPECT_LE (consumed, 5030);
    EXPECT_TRUE (client->fifo.flowing.load());
    bridge.remove (client.get());
}

TEST_F (SendIoProc, PrefillingClientAddsSilenceButIsStillPulled)
{
    auto starting = makeClient (1);
    auto flowing = flowingClient ({ 3 });
    setSlot (*flowing, 0, 1, 0);
    bridge.add (starting.get());
    bridge.add (flowing.get());

    OutputBuffers out ({ 2 }, 512);
    cycle (bridge, out.list());

    EXPECT_TRUE (out.channelIs (0, 0, 0, 0, 512));
    EXPECT_TRUE (out.channelIs (0, 1, 3, 0, 512));
    EXPECT_EQ (starting->fifo.maxPullFrames, 512);
    EXPECT_FALSE (starting->fifo.flowing.load());
    bridge.remove (starting.get());
    bridge.remove (flowing.get());
}

TEST_F (SendIoProc, BusyLockGivesOneSilentCycleAndLeavesTheFifosAlone)
{
    auto client = flowingClient ({ 1, 2 });
    bridge.add (client.get());
    const auto readPos = client->fifo.readPos.load();
    const auto maxPull = client->fifo.maxPullFrames;

    OutputBuffers out ({ 2, 2 }, 512);
    pthread_mutex_lock (&bridge.lock); // as add, remove or a tick would hold it
    std::thread io ([&] { EXPECT_EQ (cycle (bridge, out.list()), 0); });
    io.join();
    pthread_mutex_unlock (&bridge.lock);

    for (int b = 0; b < 2; ++b)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (out.channelIs (b, ch, 0, 0, 512));

    EXPECT_EQ (client->fifo.readPos.load(), readPos);
    EXPECT_EQ (client->fifo.maxPullFrames, maxPull);
    bridge.remove (client.get());
}

TEST_F (SendIoProc, NothingToMixGivesSilence)
{
    EXPECT_EQ (cycle (bridge, nullptr), 0);

    OutputBuffers none ({}, 0);
    EXPECT_EQ (cycle (bridge, none.list()), 0);

    OutputBuffers noClients ({ 2 }, 64);
    cycle (bridge, noClients.list());
    EXPECT_TRUE (noClients.channelIs (0, 0, 0, 0, 64));
    EXPECT_TRUE (noClients.channelIs (0, 1, 0, 0, 64));

    // Less than one frame: zeroed, no FIFO read.
    auto client = flowingClient ({ 1, 2 });
    bridge.add (client.get());
    const auto readPos = client->fifo.readPos.load();
    OutputBuffers tiny ({ 2 }, 1);
    tiny.buffer (0).mDataByteSize = sizeof (float);
    cycle (bridge, tiny.list());
    EXPECT_EQ (tiny.at (0, 0, 0), 0);
    EXPECT_EQ (tiny.at (0, 0, 1), 7);
    EXPECT_EQ (client->fifo.readPos.load(), readPos);
    bridge.remove (client.get());
}

TEST_F (SendIoProc, CycleAllocatesNothing)
{
    auto a = flowingClient ({ 1, 2 });
    auto b = flowingClient ({ 4 });
    bridge.add (a.get());
    bridge.add (b.get());
    OutputBuffers out ({ 24 }, 3000);

    const ScopedAllocationCount allocations;
    cycle (bridge, out.list());
    EXPECT_EQ (allocations.count(), 0);

    bridge.remove (a.get());
    bridge.remove (b.get());
}

// Clients come and go on one thread while the device cycles on another: once remove returns,
// the client is deleted at once, so a late touch shows up under the sanitizers.
TEST_F (SendIoProc, RemovedClientIsNeverTouchedAgain)
{
    std::atomic<bool> done { false };
    std::thread device ([&]
                        {
                            OutputBuffers out ({ 24 }, 256);

                            while (! done.load())
                            {
                                cycle (bridge, out.list());
                                std::this_thread::yield(); // let add and remove get the lock
                            }
                        });

    for (int round = 0; round < 200; ++round)
    {
        auto client = makeClient (1 + round % 4);
        pushLevels (*client, { 1, 2, 3, 4 }, 4);
        bridge.add (client.get());
        pushLevels (*client, { 1, 2, 3, 4 }, 1);
        bridge.remove (client.get());
        client.reset();
    }

    done = true;
    device.join();
    EXPECT_TRUE (bridge.clients.isEmpty());
}
