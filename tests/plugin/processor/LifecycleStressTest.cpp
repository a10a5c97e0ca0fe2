// Instances prepared, renamed, restored, released and destroyed on host threads while the
// message thread plays the window (reads and writes the name and configuration, renames) and
// ticks the bridges, and device I/O runs in the simulated server on its own threads. Run under
// ThreadSanitizer and AddressSanitizer, this shows the locking sound: no race is reported and no
// client is touched after its removal.

#include "ProcessorTestSupport.h"

#include <mutex>
#include <thread>

namespace
{
constexpr int kHosts = 3;
constexpr int kRounds = 8;
const char* const kNames[] = { "", "alpha", "beta" };

// The window of each host thread's current instance: open between prepare and destruction.
struct Windows
{
    std::mutex lock;
    VantrelProcessor* open[kHosts] = {};
};

void renderBlocks (HeadlessInstance& instance, int channels, int blocks)
{
    juce::AudioBuffer<float> buffer (channels, 256);
    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 256);
        instance.render (buffer);
    }
}

void hostThread (int host, Windows& windows)
{
    for (int round = 0; round < kRounds; ++round)
    {
        const int channels = 1 + (host + round) % 4;
        auto instance = std::make_unique<HeadlessInstance>();
        auto& processor = vantrel (*instance);
        instance->setChannelCount (channels);
        instance->setStreamSampleRate (round % 2 == 0 ? 48000.0 : 44100.0);
        instance->setMaximumFramesPerSlice (256);

        processor.setInstanceName (kNames[(host + round) % 3]);
        instance->initialize();
        {
            const std::lock_guard<std::mutex> guard (windows.lock);
            windows.open[host] = &processor;
        }

        renderBlocks (*instance, channels, 4);

        // A rename from the host thread, then a restore of a state naming yet another bridge.
        processor.setInstanceName (kNames[(host + round + 1) % 3]);
        processor.rebindBridge();
        renderBlocks (*instance, channels, 4);

        HeadlessInstance other;
        vantrel (other).setInstanceName (kNames[(host + round + 2) % 3]);
        instance->restoreState (other.saveState());
        renderBlocks (*instance, channels, 4);

        instance->uninitialize();
        renderBlocks (*instance, channels, 1); // refused by the host: not initialised
        instance->initialize();
        renderBlocks (*instance, channels, 4);

        {
            const std::lock_guard<std::mutex> guard (windows.lock);
            windows.open[host] = nullptr;
        }
        instance.reset();
    }
}
} // namespace

TEST (ProcessorLifecycleStress, HostThreadsMessageThreadAndDeviceIoNeverRace)
{
    Windows windows;
    std::atomic<int> running { kHosts };
    std::vector<std::thread> hosts;
    for (int h = 0; h < kHosts; ++h)
        hosts.emplace_back ([h, &windows, &running] {
            hostThread (h, windows);
            --running;
        });

    int tick = 0;
    while (running.load() > 0)
    {
        std::vector<std::shared_ptr<DeviceBridge>> bridges;
        {
            const std::lock_guard<std::mutex> guard (windows.lock);
            for (auto* processor : windows.open)
            {
                if (processor == nullptr)
                    continue;

                // What the window's tick and handlers do.
                bridges.push_back (processor->activeBridge.load());
                (void) bridges.back()->status.load();
                (void) processor->getInstanceName();
                (void) processor->currentTrackConfig();
                (void) processor->hasCustomRouting();
                (void) processor->peaks[0].exchange (0.0f);
                processor->setTrackConfigId ("stereo");

                if (++tick % 7 == 0)
                {
                    processor->setInstanceName (kNames[tick % 3]);
                    processor->rebindBridge();
                }
            }
        }

        // Ticks start and stop device I/O at once rather than every 300 ms.
        for (auto& bridge : bridges)
            bridge->housekeeping();
        bridges.clear();

        HeadlessInstance::runMessageLoop (2);
    }

    for (auto& t : hosts)
        t.join();
}
