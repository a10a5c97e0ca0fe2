// The Return render path, fed through the Return device I/O callback: the test plays the server
// and hands device cycles to the instance's bridge, then renders host blocks. Device channel d
// carries the constant level (d + 1) / 16; once a FIFO's history holds one value its
// interpolator returns that value exactly, so every delivered sample is exact.

#include "../bridge/OutputBuffers.h"
#include "AllocationCounter.h"
#include "ProcessorTestSupport.h"

#include <platform/VirtualClock.h>

#if VANTREL_RETURN

namespace
{
constexpr int kDeviceChannels = 24;

float level (int deviceChannel)
{
    return (float) (deviceChannel + 1) / 16.0f;
}

// One device cycle's input, as the server hands it to the bridge's callback.
struct ReturnDeviceInput
{
    explicit ReturnDeviceInput (int deviceChannels = kDeviceChannels, int frames = 512)
        : channels (deviceChannels), input ({ (UInt32) deviceChannels }, frames)
    {
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                sample (f, c) = level (c);
    }

    float& sample (int frame, int channel) { return input.data[0][(size_t) (frame * channels + channel)]; }

    void cycle (DeviceBridge& bridge) { DeviceBridge::ioProc (0, nullptr, input.list(), nullptr, nullptr, nullptr, &bridge); }
    void cycle (HeadlessInstance& instance) { cycle (*activeBridgeOf (instance)); }

    int channels;
    OutputBuffers input;
};

void prepare (HeadlessInstance& instance, int channels, int maxFrames = 512)
{
    ASSERT_TRUE (instance.setChannelCount (channels));
    instance.setStreamSampleRate (48000.0);
    instance.setMaximumFramesPerSlice (maxFrames);
    instance.initialize();
}

void fill (juce::AudioBuffer<float>& buffer, float value)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, buffer.getNumSamples());
}

// One device cycle, then one host block of the track's own audio (9s) rendered in place.
void cycleAndRender (HeadlessInstance& instance, ReturnDeviceInput& device, juce::AudioBuffer<float>& buffer)
{
    device.cycle (instance);
    fill (buffer, 9.0f);
    ASSERT_TRUE (instance.render (buffer));
}

// Enough 512-frame cycles and blocks to pass the pre-fill and fill the interpolator's history.
void settle (HeadlessInstance& instance, ReturnDeviceInput& device, juce::AudioBuffer<float>& buffer)
{
    for (int block = 0; block < 6; ++block)
        cycleAndRender (instance, device, buffer);

    ASSERT_TRUE (vantrel (instance).client.fifo.flowing.load());
}

::testing::AssertionResult channelIs (const juce::AudioBuffer<float>& buffer, int channel, float value)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (buffer.getSample (channel, i) != value)
            return ::testing::AssertionFailure() << "channel " << channel << " sample " << i << ": "
                                                 << buffer.getSample (channel, i) << ", expected " << value;

    return ::testing::AssertionSuccess();
}

// Calls processBlock as the wrapper does, without the wrapper's checks.
void processDirectly (VantrelProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    const juce::ScopedLock lock (processor.getCallbackLock());
    processor.processBlock (buffer, midi);
}
} // namespace

TEST (ReturnRender, TrackChannelsReceiveTheirRoutedDeviceChannelsUnscaled)
{
    // On an 8-channel device: track channel 0 from device channel 5, 1 straight, 2 off, 3 from
    // channel 10 (not on the device); the host's channels 4 and 5 are beyond the FIFO.
    HeadlessInstance instance;
    auto& processor = vantrel (instance);
    processor.routeSetting[0] = 5;
    processor.routeSetting[2] = RoutingSetting::off;
    processor.routeSetting[3] = 10;
    prepare (instance, 4);

    ReturnDeviceInput device (8);
    juce::AudioBuffer<float> buffer (6, 512);
    settle (instance, device, buffer);

    const float expected[] = { level (5), level (1), 0, 0, 0, 0 };
    for (int c = 0; c < 6; ++c)
        EXPECT_TRUE (channelIs (buffer, c, expected[c]));

    for (int c = 0; c < 4; ++c)
        EXPECT_EQ (processor.peaks[c].load(), expected[c]) << c;
}

TEST (ReturnRender, Film51ToSmpteReordersTheDeviceChannelsIntoTheTrack)
{
    HeadlessInstance instance;
    auto& processor = vantrel (instance);

    // As the window applies a configuration.
    int32_t route[16], source[16];
    VantrelProcessor::configRouting (*TrackConfig::find ("film51ToSMPTE"), route, source);
    for (int k = 0; k < 16; ++k)
    {
        processor.routeSetting[k].exchange (route[k]);
        processor.sourceSetting[k].exchange (source[k]);
    }
    prepare (instance, 6);

    ReturnDeviceInput device;
    juce::AudioBuffer<float> buffer (6, 512);
    settle (instance, device, buffer);

    const int order[] = { 0, 2, 1, 5, 3, 4 };
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE (channelIs (buffer, k, level (order[k])));
}

TEST (ReturnRender, UnpreparedInstanceClearsTheWholeTrack)
{
    HeadlessInstance instance;
    juce::AudioBuffer<float> buffer (3, 256);
    fill (buffer, 9.0f);
    processDirectly (vantrel (instance), buffer);

    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE (channelIs (buffer, c, 0.0f));
}

TEST (ReturnRender, OfflineGivesSilenceAndLeavesFifoRampAndPeaksAlone)
{
    HeadlessInstance instance;
    prepare (instance, 2);
    auto& processor = vantrel (instance);
    auto& fifo = processor.client.fifo;

    ReturnDeviceInput device;
    juce::AudioBuffer<float> buffer (2, 512);
    settle (instance, device, buffer);

    processor.apvts.getParameter ("mute")->setValueNotifyingHost (1.0f);
    instance.setOffline (true);
    device.cycle (instance);
    const auto readPos = fifo.readPos.load();
    const auto peak = processor.peaks[1].load();

    fill (buffer, 9.0f);
    ASSERT_TRUE (instance.render (buffer));

    EXPECT_TRUE (channelIs (buffer, 0, 0.0f));
    EXPECT_TRUE (channelIs (buffer, 1, 0.0f));
    EXPECT_EQ (fifo.readPos.load(), readPos);
    EXPECT_TRUE (fifo.flowing.load());
    EXPECT_EQ (processor.rampGain, 1.0f);
    EXPECT_EQ (processor.peaks[1].load(), peak);
}

TEST (ReturnRender, MuteRampsLinearlyOverOneBlockOf512)
{
    HeadlessInstance instance;
    prepare (instance, 1);
    auto& processor = vantrel (instance);
    auto* mute = processor.apvts.getParameter ("mute");

    ReturnDeviceInput device;
    juce::AudioBuffer<float> buffer (1, 512);
    settle (instance, device, buffer);

    // At 48000 Hz a full swing takes 480 samples, so a 512-sample block goes all the way:
    // from 1 to 0 and back, with the gain accumulated by 1/512 per sample.
    const float c = level (0);
    struct Step
    {
        float mute, g0, delta;
    };
    for (auto step : { Step { 1.0f, 1.0f, -1.0f / 512.0f }, Step { 1.0f, 0.0f, 0.0f },
                       Step { 0.0f, 0.0f, 1.0f / 512.0f }, Step { 0.0f, 1.0f, 0.0f } })
    {
        mute->setValueNotifyingHost (step.mute);
        processor.peaks[0].exchange (0.0f); // the window takes the level before each block
        cycleAndRender (instance, device, buffer);

        float g = step.g0, peak = 0.0f;
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), c * g) << "mute " << step.mute << ", g0 " << step.g0 << ", sample " << i;
            peak = std::max (peak, c * g);
            g = g + step.delta;
        }

        EXPECT_EQ (processor.rampGain, step.delta != 0.0f ? 1.0f - step.g0 : step.g0);
        EXPECT_EQ (processor.peaks[0].load(), peak); // of what reaches the track
    }
}

TEST (ReturnRender, HostBlocksOf4096WaitForATargetOf4736Frames)
{
    // Host and device at 48000 Hz, 4096-sample host blocks, 512-frame device cycles: the target
    // is 4096 + 512 + 128. Device channel 0 carries the device's frame number. The FIFO's clock
    // stands still, so the start does not count writer audio since the last cycle.
    struct StillClock
    {
        StillClock() { VirtualClock_Enable (1'000'000'000); }
        ~StillClock() { VirtualClock_Disable(); }
    } stillClock;
    HeadlessInstance instance;
    prepare (instance, 1, 4096);
    auto& fifo = vantrel (instance).client.fifo;

    ReturnDeviceInput device;
    juce::AudioBuffer<float> buffer (1, 4096);
    int64_t frame = 0;

    auto cycle = [&]
    {
        for (int i = 0; i < 512; ++i)
            device.sample (i, 0) = (float) frame++;
        device.cycle (instance);
    };

    for (int i = 0; i < 9; ++i) // 4608 frames
        cycle();

    fill (buffer, 9.0f);
    ASSERT_TRUE (instance.render (buffer));
    EXPECT_TRUE (channelIs (buffer, 0, 0.0f));
    EXPECT_FALSE (fifo.flowing.load());

    cycle(); // 5120 frames: the pull starts at 5120 - 4736
    ASSERT_TRUE (instance.render (buffer));
    EXPECT_EQ (buffer.getSample (0, 0), 384.0f);
    EXPECT_TRUE (fifo.flowing.load());
}

TEST (ReturnRender, RenderingAndDeviceCyclesAllocateNothing)
{
    HeadlessInstance instance;
    prepare (instance, 16);
    auto& processor = vantrel (instance);
    auto* mute = processor.apvts.getParameter ("mute");
    auto bridge = activeBridgeOf (instance);

    ReturnDeviceInput device;
    juce::AudioBuffer<float> buffer (16, 512);
    juce::MidiBuffer midi;

    long allocations = 0;
    for (int block = 0; block < 12; ++block)
    {
        // Pre-fill, then ramp down, stay muted, ramp up, steady.
        mute->setValueNotifyingHost (block >= 4 && block < 8 ? 1.0f : 0.0f);

        const juce::ScopedLock lock (processor.getCallbackLock());
        const ScopedAllocationCount count;
        device.cycle (*bridge);
        processor.processBlock (buffer, midi);
        allocations += count.count();
    }

    EXPECT_TRUE (processor.client.fifo.flowing.load());
    EXPECT_EQ (allocations, 0);
}

#endif
