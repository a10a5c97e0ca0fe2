// Return instances, named and unnamed, prepared, renamed and released on host threads that
// render all the while, with device I/O running on the simulated server's own threads and the
// message thread ticking the bridges and carrying out re-attachments. Each FIFO is thus read on
// a host thread while a device callback fills it, and clients move between bridges under load.
// Run under ThreadSanitizer and AddressSanitizer, this shows the Return path race-free.

#include "ProcessorTestSupport.h"

#if VANTREL_RETURN

 #include <mutex>
 #include <thread>

namespace
{
constexpr int kHosts = 4;
constexpr int kRounds = 4;
const char* const kNames[] = { "", "strings", "", "brass" };

// The processors the message thread may look at: each host thread's current instance.
struct OpenInstances
{
    std::mutex lock;
    VantrelProcessor* open[kHosts] = {};

    void publish (int host, VantrelProcessor* processor)
    {
        const std::lock_guard<std::mutex> guard (lock);
        open[host] = processor;
    }
};

void render (HeadlessInstance& instance, int channels, int blocks)
{
    juce::AudioBuffer<float> buffer (channels, 256);

    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        instance.render (buffer);
    }
}

// Renders until the device has pushed into the instance's FIFO (the bridge's callback is
// running for it), for at most about five seconds. True when it did.
bool renderUntilFed (HeadlessInstance& instance, int channels)
{
    auto& fifo = vantrel (instance).client.fifo;
    const auto before = fifo.writePos.load();

    for (int attempt = 0; attempt < 5000; ++attempt)
    {
        render (instance, channels, 1);

        if (fifo.writePos.load() != before)
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return false;
}

void hostThread (int host, OpenInstances& instances, std::atomic<int>& fed)
{
    for (int round = 0; round < kRounds; ++round)
    {
        const int channels = 1 + (host + round) % 3;
        auto instance = std::make_unique<HeadlessInstance>();
        auto& processor = vantrel (*instance);
        processor.setInstanceName (kNames[(host + round) % 4]);
        instance->setChannelCount (channels);
        instance->setStreamSampleRate (round % 2 == 0 ? 48000.0 : 44100.0);
        instance->setMaximumFramesPerSlice (256);
        instance->initialize();
        instances.publish (host, &processor);

        fed += renderUntilFed (*instance, channels) ? 1 : 0;

        // Renamed from the host thread: the re-attachment runs on the message thread while this
        // thread goes on rendering.
        processor.setInstanceName (kNames[(host + round + 1) % 4]);
        processor.rebindBridge();
        fed += renderUntilFed (*instance, channels) ? 1 : 0;

        instance->uninitialize();
        render (*instance, channels, 2); // refused by the host: not initialised
        instance->initialize();
        render (*instance, channels, 4);

        instances.publish (host, nullptr);
        instance.reset();
    }
}
} // namespace

TEST (ReturnConcurrency, InstancesComeGoAndMoveWhileDevicesFillTheirFifos)
{
    OpenInstances instances;
    std::atomic<int> fed { 0 };
    std::atomic<int> running { kHosts };
    std::vector<std::thread> hosts;

    for (int h = 0; h < kHosts; ++h)
        hosts.emplace_back ([h, &instances, &fed, &running]
                            {
                                hostThread (h, instances, fed);
                                --running;
                            });

    // The message thread: the window reads what it shows and now and then renames; the
    // bridges tick at once rather than every 300 ms; re-attachments run in the message loop.
    int tick = 0;
    while (running.load() > 0)
    {
        std::vector<std::shared_ptr<DeviceBridge>> bridges;
        {
            const std::lock_guard<std::mutex> guard (instances.lock);

            for (auto* processor : instances.open)
            {
                if (processor == nullptr)
                    continue;

                bridges.push_back (processor->activeBridge.load());
                (void) bridges.back()->status.load();
                (void) processor->client.fifo.flowing.load();
                (void) processor->peaks[0].exchange (0.0f);

                if (++tick % 11 == 0)
                {
                    processor->setInstanceName (kNames[tick % 4]);
                    processor->rebindBridge();
                }
            }
        }

        for (auto& bridge : bridges)
            bridge->housekeeping();

        bridges.clear();
        HeadlessInstance::runMessageLoop (2);
    }

    for (auto& t : hosts)
        t.join();

    // Every wait saw device audio arrive, so rendering and device I/O really overlapped.
    EXPECT_EQ (fed.load(), kHosts * kRounds * 2);
}

#endif
