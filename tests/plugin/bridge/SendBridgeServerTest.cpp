#include "bridge/DeviceBridge.h"

#include <platform/AudioServer.h>
#include <platform/VirtualClock.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// A named Send bridge in the simulated audio server with the real Send driver: its announce
// creates the device, it finds the device by UID, has it run at the host's rate and mixes two
// clients into it, and another client of the device reads the routed channels from its input.

#ifndef VANTREL_SEND_DRIVER_BUNDLE
 #error "VANTREL_SEND_DRIVER_BUNDLE must name the Send driver's bundle folder"
#endif

namespace
{
constexpr int kCycleFrames = 512; // the server's default I/O buffer size

// A second application recording the device: keeps channels 0 to 3 of every input frame (0 for
// a channel the device does not have).
struct Recorder
{
    static constexpr int kChannels = 4;
    static constexpr size_t kMaxFrames = 1 << 20;

    std::vector<float> frames = std::vector<float> (kMaxFrames * kChannels);
    std::atomic<size_t> count { 0 };

    static OSStatus ioProc (AudioObjectID,
                            const AudioTimeStamp*,
                            const AudioBufferList* input,
                            const AudioTimeStamp*,
                            AudioBufferList*,
                            const AudioTimeStamp*,
                            void* clientData)
    {
        auto& self = *static_cast<Recorder*> (clientData);

        if (input == nullptr || input->mNumberBuffers == 0 || input->mBuffers[0].mData == nullptr)
            return 0;

        const auto& buffer = input->mBuffers[0];
        const auto n = buffer.mDataByteSize / (sizeof (float) * buffer.mNumberChannels);
        const auto* samples = static_cast<const float*> (buffer.mData);
        auto at = self.count.load (std::memory_order_relaxed);

        for (size_t f = 0; f < n && at < kMaxFrames; ++f, ++at)
            for (size_t c = 0; c < kChannels; ++c)
                self.frames[at * kChannels + c] = c < buffer.mNumberChannels ? samples[f * buffer.mNumberChannels + c] : 0.0f;

        self.count.store (at, std::memory_order_release);
        return 0;
    }

    float at (size_t frame, int channel) const { return frames[frame * kChannels + (size_t) channel]; }

    // Frames [begin, end) all hold exactly these four channel levels.
    bool holds (size_t begin, size_t end, std::array<float, kChannels> levels) const
    {
        for (auto f = begin; f < end; ++f)
            for (int c = 0; c < kChannels; ++c)
                if (at (f, c) != levels[(size_t) c])
                    return false;

        return true;
    }
};

// A host track feeding one client's FIFO with a constant level per channel.
struct Track
{
    Track (std::vector<float> channelLevels, double hostRate) : levels (std::move (channelLevels))
    {
        client = std::make_unique<BridgeClient>();
        client->fifo.reset ((int) levels.size());
        client->fifo.writerRate = hostRate;

        for (auto level : levels)
            blocks.emplace_back (kCycleFrames, level);

        for (auto& b : blocks)
            inputs.push_back (b.data());
    }

    void push (int frames) { client->fifo.push (inputs.data(), (int) inputs.size(), frames); }

    std::vector<float> levels;
    std::unique_ptr<BridgeClient> client;
    std::vector<std::vector<float>> blocks;
    std::vector<const float*> inputs;
};

AudioObjectID deviceWithUid (const juce::String& uid)
{
    const auto string = CFStringCreateWithCString (kCFAllocatorDefault, uid.toRawUTF8(), kCFStringEncodingUTF8);
    const AudioObjectPropertyAddress address { kAudioHardwarePropertyTranslateUIDToDevice, kAudioObjectPropertyScopeGlobal,
                                               kAudioObjectPropertyElementMain };
    AudioObjectID device = 0;
    UInt32 size = sizeof (device);

    if (AudioObjectGetPropertyData (kAudioObjectSystemObject, &address, sizeof (string), &string, &size, &device) != 0)
        device = 0;

    CFRelease (string);
    return device;
}

juce::String deviceName (AudioObjectID device)
{
    const AudioObjectPropertyAddress address { kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal,
                                               kAudioObjectPropertyElementMain };
    CFStringRef name = nullptr;
    UInt32 size = sizeof (name);

    if (AudioObjectGetPropertyData (device, &address, 0, nullptr, &size, &name) != 0 || name == nullptr)
        return {};

    char buffer[256] = {};
    CFStringGetCString (name, buffer, sizeof (buffer), kCFStringEncodingUTF8);
    CFRelease (name);
    return juce::String::fromUTF8 (buffer);
}

double nominalRate (AudioObjectID device)
{
    const AudioObjectPropertyAddress address { kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal,
                                               kAudioObjectPropertyElementMain };
    Float64 rate = 0;
    UInt32 size = sizeof (rate);
    AudioObjectGetPropertyData (device, &address, 0, nullptr, &size, &rate);
    return rate;
}

void setRoute (BridgeClient& client, int slot, int deviceChannel)
{
    client.route[slot] = deviceChannel;
    client.source[slot] = slot;
}

// Ticks (letting the server's queued work run in between) until the bridge runs its callback.
void tickUntilRunning (DeviceBridge& bridge)
{
    for (int i = 0; i < 10 && bridge.status.load() != BridgeStatus::running; ++i)
    {
        bridge.housekeeping();
        Dispatch_WaitIdle();
    }
}
} // namespace

class SendBridgeServer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_EQ (AudioServer_LoadDriverBundle (VANTREL_SEND_DRIVER_BUNDLE, nullptr), 0);
    }

    static void TearDownTestSuite()
    {
        AudioServer_StopAllIO();
        juceInitialiser.reset();
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
};

TEST_F (SendBridgeServer, NamedBridgeCarriesTwoClientsToAReadingClient)
{
    VirtualClock_Enable (1'000'000'000);

    Track stereo ({ 0.25f, 0.5f }, 44100);
    Track mono ({ 0.125f }, 44100);
    setRoute (*stereo.client, 0, 0);
    setRoute (*stereo.client, 1, 1);
    setRoute (*mono.client, 0, 1); // sums with the stereo track's right channel

    auto bridge = DeviceBridge::named ("Studio A");
    bridge->hostRate = 44100;
    stereo.client->fifo.readerRate = bridge->deviceRate.load();
    mono.client->fifo.readerRate = bridge->deviceRate.load();
    bridge->add (stereo.client.get());
    bridge->add (mono.client.get());

    EXPECT_EQ (deviceWithUid (bridge->uid), 0u);
    tickUntilRunning (*bridge);
    ASSERT_EQ (bridge->status.load(), BridgeStatus::running);

    const auto device = deviceWithUid (bridge->uid);
    ASSERT_NE (device, 0u);
    EXPECT_EQ (bridge->deviceId, device);
    EXPECT_EQ (deviceName (device), "Vantrel Send (Studio A)");

    // A new named device runs at 48000; the bridge asked for the host's 44100, which it offers.
    bridge->housekeeping();
    Dispatch_WaitIdle();
    bridge->housekeeping();
    EXPECT_EQ (nominalRate (device), 44100);
    EXPECT_EQ (bridge->deviceRate.load(), 44100);
    EXPECT_EQ (stereo.client->fifo.readerRate.load(), 44100);
    ASSERT_EQ (bridge->status.load(), BridgeStatus::running);

    Recorder recorder;
    AudioDeviceIOProcID recorderId = nullptr;
    ASSERT_EQ (AudioDeviceCreateIOProcID (device, &Recorder::ioProc, &recorder, &recorderId), 0);
    ASSERT_EQ (AudioDeviceStart (device, recorderId), 0);

    auto run = [&] (int cycles)
    {
        for (int i = 0; i < cycles; ++i)
        {
            stereo.push (kCycleFrames);
            mono.push (kCycleFrames);
            ASSERT_EQ (AudioServer_RunCycles (device, 1), 0);

            if (i % 28 == 27) // about every 300 ms of device time
                bridge->housekeeping();
        }
    };

    run (300);
    ASSERT_EQ (recorder.count.load(), (size_t) 300 * kCycleFrames);
    // After the FIFOs' pre-fill and the device's own latency, every frame carries the mix.
    EXPECT_TRUE (recorder.holds (100 * kCycleFrames, 300 * kCycleFrames, { 0.25f, 0.625f, 0, 0 }));
    EXPECT_TRUE (stereo.client->fifo.flowing.load());
    EXPECT_TRUE (mono.client->fifo.flowing.load());

    // Removed mid-stream: its FIFO is never read again, though its track keeps pushing.
    bridge->remove (mono.client.get());
    const auto monoReadPos = mono.client->fifo.readPos.load();
    run (100);
    EXPECT_EQ (mono.client->fifo.readPos.load(), monoReadPos);
    EXPECT_TRUE (recorder.holds (310 * kCycleFrames, 400 * kCycleFrames, { 0.25f, 0.5f, 0, 0 }));

    AudioDeviceStop (device, recorderId);
    AudioDeviceDestroyIOProcID (device, recorderId);
    bridge->remove (stereo.client.get());

    // The last reference gone, the bridge stops its callback and has the device removed.
    const auto uid = bridge->uid;
    bridge.reset();
    Dispatch_WaitIdle();
    EXPECT_EQ (deviceWithUid (uid), 0u);
    VirtualClock_Disable();
}

// The same path on real threads: the server runs the device on its own I/O thread, the test
// thread is the host (pushing at about real time) and the message thread (ticking). A client
// removed mid-stream is deleted at once, so any later touch shows up under the sanitizers.
TEST_F (SendBridgeServer, RemovedClientIsNeverTouchedOnRealThreads)
{
    Track stereo ({ 0.25f, 0.5f }, 44100);
    auto mono = std::make_unique<Track> (std::vector<float> { 0.125f }, 44100);
    setRoute (*stereo.client, 0, 0);
    setRoute (*stereo.client, 1, 1);
    setRoute (*mono->client, 0, 1);

    auto bridge = DeviceBridge::named ("Studio B");
    bridge->hostRate = 44100;
    bridge->add (stereo.client.get());
    bridge->add (mono->client.get());
    tickUntilRunning (*bridge);
    ASSERT_EQ (bridge->status.load(), BridgeStatus::running);
    const auto device = bridge->deviceId;

    Recorder recorder;
    AudioDeviceIOProcID recorderId = nullptr;
    ASSERT_EQ (AudioDeviceCreateIOProcID (device, &Recorder::ioProc, &recorder, &recorderId), 0);
    ASSERT_EQ (AudioDeviceStart (device, recorderId), 0);

    const auto start = std::chrono::steady_clock::now();
    int64_t pushed = 0;
    bool monoRemoved = false;

    for (int round = 0; round < 200; ++round)
    {
        const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        const auto due = (int64_t) (elapsed * 44100) + 2048;

        while (pushed < due)
        {
            const auto n = (int) std::min<int64_t> (kCycleFrames, due - pushed);
            stereo.push (n);

            if (mono != nullptr)
                mono->push (n);

            pushed += n;
        }

        if (round % 30 == 0)
            bridge->housekeeping();

        if (round == 100)
        {
            bridge->remove (mono->client.get());
            mono.reset();
            monoRemoved = true;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    EXPECT_TRUE (monoRemoved);
    EXPECT_GT (AudioServer_GetCycleCount (device), 0u);

    AudioDeviceStop (device, recorderId);
    AudioDeviceDestroyIOProcID (device, recorderId);

    // Audio got through at some point: the stereo track's left channel reached the recorder.
    const auto recorded = recorder.count.load (std::memory_order_acquire);
    bool heard = false;

    for (size_t f = 0; f < recorded && ! heard; ++f)
        heard = recorder.at (f, 0) == 0.25f;

    EXPECT_TRUE (heard);

    bridge->remove (stereo.client.get());
    bridge.reset();
}
