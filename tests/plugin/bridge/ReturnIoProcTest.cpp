#include "AllocationCounter.h"
#include "BridgeTestSupport.h"
#include "OutputBuffers.h"

#include "bridge/MainDeviceBridge.h"

#include <thread>

// The Return device I/O callback, called directly as the server would. Device channel d carries
// 1000 × (d + 1) + f at frame f, so every sample in a FIFO names the device channel and frame it
// came from; nothing reads the FIFOs, so their rings show exactly what was pushed.
class ReturnIoProc : public BridgeTest
{
protected:
    static float deviceSample (int channel, int64_t frame) { return (float) (1000 * (channel + 1) + frame); }

    // An input buffer list with one buffer per entry of channelsPerBuffer, frames long, holding
    // the device's channels in order.
    static std::unique_ptr<OutputBuffers> deviceInput (std::initializer_list<UInt32> channelsPerBuffer, int frames)
    {
        auto input = std::make_unique<OutputBuffers> (channelsPerBuffer, frames);
        int first = 0;
        int b = 0;

        for (auto channels : channelsPerBuffer)
        {
            for (int f = 0; f < frames; ++f)
                for (UInt32 c = 0; c < channels; ++c)
                    input->data[(size_t) b][(size_t) f * channels + c] = deviceSample (first + (int) c, f);

            first += (int) channels;
            ++b;
        }

        return input;
    }

    static std::unique_ptr<BridgeClient> routedClient (std::initializer_list<int32_t> routes)
    {
        auto client = makeClient ((int) routes.size());
        int j = 0;

        for (auto r : routes)
            client->route[j++] = r;

        return client;
    }

    static float pushed (const BridgeClient& client, int64_t frame, int channel)
    {
        const auto& fifo = client.fifo;
        return fifo.data[(size_t) ((frame % fifo.capacity) * fifo.numChannels + channel)];
    }

    // FIFO channel j holds device channel `device` over frames [0, frames), or silence for -1.
    static ::testing::AssertionResult carries (const BridgeClient& client, int j, int device, int frames)
    {
        for (int f = 0; f < frames; ++f)
        {
            const float expected = device < 0 ? 0.0f : deviceSample (device, f);

            if (pushed (client, f, j) != expected)
                return ::testing::AssertionFailure() << "FIFO channel " << j << " frame " << f << ": " << pushed (client, f, j)
                                                     << ", expected " << expected;
        }

        return ::testing::AssertionSuccess();
    }

    static OSStatus cycle (DeviceBridge& bridge, const AudioBufferList* input, AudioBufferList* output = nullptr)
    {
        return DeviceBridge::ioProc (0, nullptr, input, nullptr, output, nullptr, &bridge);
    }

    MainDeviceBridge bridge;
};

TEST_F (ReturnIoProc, FillsEveryClientFromItsRoutedDeviceChannels)
{
    // On an 8-channel device: off, past 23, and channel 10 give silence; the rest are fed.
    auto a = routedClient ({ 5, -1, 24, 10, 0, 7 });
    auto b = makeClient (2);
    b->source[0] = 1; // source plays no part in Return
    bridge.add (a.get());
    bridge.add (b.get());

    auto input = deviceInput ({ 8 }, 512);
    OutputBuffers output ({ 8 }, 512);
    EXPECT_EQ (cycle (bridge, input->list(), output.list()), 0);

    EXPECT_EQ (a->fifo.writePos.load(), 512);
    EXPECT_EQ (b->fifo.writePos.load(), 512);
    EXPECT_TRUE (carries (*a, 0, 5, 512));
    EXPECT_TRUE (carries (*a, 1, -1, 512));
    EXPECT_TRUE (carries (*a, 2, -1, 512));
    EXPECT_TRUE (carries (*a, 3, -1, 512));
    EXPECT_TRUE (carries (*a, 4, 0, 512));
    EXPECT_TRUE (carries (*a, 5, 7, 512));
    EXPECT_TRUE (carries (*b, 0, 0, 512));
    EXPECT_TRUE (carries (*b, 1, 1, 512));

    // The output buffers are never written.
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_TRUE (output.channelIs (0, ch, 7, 0, 512)) << ch;

    bridge.remove (a.get());
    bridge.remove (b.get());
}

TEST_F (ReturnIoProc, TwoChannelDeviceLeavesTheRestOfASixChannelTrackSilent)
{
    auto client = makeClient (6);
    bridge.add (client.get());

    auto input = deviceInput ({ 2 }, 256);
    cycle (bridge, input->list());

    EXPECT_TRUE (carries (*client, 0, 0, 256));
    EXPECT_TRUE (carries (*client, 1, 1, 256));

    for (int j = 2; j < 6; ++j)
        EXPECT_TRUE (carries (*client, j, -1, 256));

    bridge.remove (client.get());
}

TEST_F (ReturnIoProc, WalksTheBuffersToTheDeviceChannel)
{
    auto client = routedClient ({ 13, 0, 23, 11, 24 });
    bridge.add (client.get());

    // A device with 32 channels: those from 24 on are never read.
    auto buffers = deviceInput ({ 12, 12, 8 }, 256);
    cycle (bridge, buffers->list());
    EXPECT_TRUE (carries (*client, 0, 13, 256)); // channel 1 of the second buffer
    EXPECT_TRUE (carries (*client, 1, 0, 256));
    EXPECT_TRUE (carries (*client, 2, 23, 256));
    EXPECT_TRUE (carries (*client, 3, 11, 256));
    EXPECT_TRUE (carries (*client, 4, -1, 256));
    bridge.remove (client.get());

    // A buffer without data gives silence; the second buffer, which claims only 128 of the 256
    // frames, is read only that far.
    auto other = routedClient ({ 1, 2, 3 });
    bridge.add (other.get());
    auto twoAndTwo = deviceInput ({ 2, 2 }, 256);
    twoAndTwo->buffer (0).mData = nullptr;
    twoAndTwo->buffer (1).mDataByteSize = 128 * 2 * sizeof (float);
    cycle (bridge, twoAndTwo->list());

    EXPECT_EQ (other->fifo.writePos.load(), 256);
    EXPECT_TRUE (carries (*other, 0, -1, 256));

    for (int f = 0; f < 256; ++f)
    {
        ASSERT_EQ (pushed (*other, f, 1), f < 128 ? deviceSample (2, f) : 0.0f) << f;
        ASSERT_EQ (pushed (*other, f, 2), f < 128 ? deviceSample (3, f) : 0.0f) << f;
    }

    bridge.remove (other.get());
}

TEST_F (ReturnIoProc, LongCycleIsPushedInChunksOfAtMost2048Frames)
{
    auto client = makeClient (2);
    bridge.add (client.get());

    auto input = deviceInput ({ 2 }, 5000);
    cycle (bridge, input->list());

    // 2048 + 2048 + 904: three pushes (each publishes twice), the largest one chunk, and every
    // frame in place across the chunk boundaries.
    EXPECT_EQ (client->fifo.writePos.load(), 5000);
    EXPECT_EQ (client->fifo.maxPushFrames.load(), 2048);
    EXPECT_EQ (client->fifo.seq.load(), 6u);
    EXPECT_TRUE (carries (*client, 0, 0, 5000));
    EXPECT_TRUE (carries (*client, 1, 1, 5000));
    bridge.remove (client.get());
}

TEST_F (ReturnIoProc, BusyLockDropsTheCycleForEveryClient)
{
    auto a = makeClient (2);
    auto b = makeClient (1);
    bridge.add (a.get());
    bridge.add (b.get());
    auto input = deviceInput ({ 2 }, 512);

    pthread_mutex_lock (&bridge.lock); // as add, remove or a tick would hold it
    std::thread io ([&] { EXPECT_EQ (cycle (bridge, input->list()), 0); });
    io.join();
    pthread_mutex_unlock (&bridge.lock);

    EXPECT_EQ (a->fifo.writePos.load(), 0);
    EXPECT_EQ (b->fifo.writePos.load(), 0);
    EXPECT_EQ (a->fifo.seq.load(), 0u);

    cycle (bridge, input->list());
    EXPECT_EQ (a->fifo.writePos.load(), 512);
    EXPECT_EQ (b->fifo.writePos.load(), 512);
    bridge.remove (a.get());
    bridge.remove (b.get());
}

TEST_F (ReturnIoProc, NothingToReadPushesNothing)
{
    EXPECT_EQ (cycle (bridge, nullptr), 0); // no clients, no input

    auto client = makeClient (2);
    bridge.add (client.get());

    OutputBuffers none ({}, 0);
    OutputBuffers noChannels ({ 0 }, 64);
    auto tiny = deviceInput ({ 2 }, 1);
    tiny->buffer (0).mDataByteSize = sizeof (float); // less than one frame

    for (const AudioBufferList* input :
         std::initializer_list<const AudioBufferList*> { nullptr, none.list(), noChannels.list(), tiny->list() })
        EXPECT_EQ (cycle (bridge, input), 0);

    EXPECT_EQ (client->fifo.writePos.load(), 0);
    EXPECT_EQ (client->fifo.seq.load(), 0u);
    bridge.remove (client.get());
}

TEST_F (ReturnIoProc, CycleAllocatesNothing)
{
    auto a = routedClient ({ 0, 3, -1, 30 });
    auto b = makeClient (16);
    bridge.add (a.get());
    bridge.add (b.get());
    auto input = deviceInput ({ 12, 12 }, 3000);

    const ScopedAllocationCount allocations;
    cycle (bridge, input->list());
    EXPECT_EQ (allocations.count(), 0);

    bridge.remove (a.get());
    bridge.remove (b.get());
}

// Clients come and go on one thread while the device cycles on another: once remove returns,
// the client is deleted at once, so a late push shows up under the sanitizers.
TEST_F (ReturnIoProc, RemovedClientIsNeverTouchedAgain)
{
    std::atomic<bool> done { false };
    std::thread device ([&]
                        {
                            auto input = deviceInput ({ 24 }, 256);

                            while (! done.load())
                                cycle (bridge, input->list());
                        });

    for (int round = 0; round < 300; ++round)
    {
        auto client = makeClient (1 + round % 4);
        bridge.add (client.get());

        // Read what the device pushed so far, as the render thread would.
        std::vector<float> sink (64);
        float* outs[4] = { sink.data(), sink.data(), sink.data(), sink.data() };
        client->fifo.pull (outs, 4, 64);

        bridge.remove (client.get());
        client.reset();
    }

    done = true;
    device.join();
    EXPECT_TRUE (bridge.clients.isEmpty());
}
