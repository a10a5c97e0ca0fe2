// The Send render path: mute ramp, chunks, what reaches the FIFO, peaks, and the host buffer.
// Nothing reads the FIFOs here (no bridge tick starts device I/O), so the ring shows exactly
// what was pushed.

#include "AllocationCounter.h"
#include "ProcessorTestSupport.h"

#if ! VANTREL_RETURN

namespace
{
// Sample of FIFO channel c at frame f, as pushed.
float pushed (const DriftFifo& fifo, int64_t frame, int channel)
{
    return fifo.data[(size_t) ((frame % fifo.capacity) * fifo.numChannels + channel)];
}

juce::AudioBuffer<float> constantBuffer (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
    return buffer;
}

bool sameContent (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// Calls processBlock as the wrapper does, without the wrapper's slice-size check.
void processDirectly (VantrelProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    const juce::ScopedLock lock (processor.getCallbackLock());
    processor.processBlock (buffer, midi);
}
} // namespace

TEST (SendRender, MuteRampsOverTenMillisecondsAndLeavesTheTrackAlone)
{
    auto instance = preparedInstance (2, 48000.0, 128);
    auto& processor = vantrel (*instance);
    auto& fifo = processor.client.fifo;

    processor.apvts.getParameter ("mute")->setValueNotifyingHost (1.0f);

    const float boundaries[] = { 1.0f, 0.73333f, 0.46667f, 0.2f, 0.0f, 0.0f, 0.0f };
    for (int block = 0; block < 6; ++block)
    {
        auto buffer = constantBuffer (2, 128, -1.0f);
        const auto original = buffer;
        for (int c = 0; c < 2; ++c)
            processor.peaks[c].exchange (0.0f); // the window takes the levels before each block

        ASSERT_TRUE (instance->render (buffer));

        EXPECT_TRUE (sameContent (buffer, original)) << "block " << block;
        EXPECT_EQ (fifo.writePos.load(), 128 * (block + 1));
        EXPECT_NEAR (processor.rampGain, boundaries[block + 1], 1e-4) << "block " << block;

        for (int c = 0; c < 2; ++c)
        {
            // The block's first sample carries the gain reached at its start; the sent signal is
            // the input times the gain, so its peak is that gain.
            EXPECT_NEAR (pushed (fifo, 128 * block, c), -boundaries[block], 1e-4) << "block " << block;
            EXPECT_NEAR (processor.peaks[c].load(), boundaries[block], 1e-4) << "block " << block;
        }
    }

    // The fourth block ramps from 0.2 down to (almost) 0 over its own 128 samples.
    EXPECT_NEAR (pushed (fifo, 511, 0), -0.2f / 128.0f, 1e-5);
    EXPECT_EQ (processor.rampGain, 0.0f);
    for (int64_t f = 512; f < 768; ++f)
        ASSERT_EQ (pushed (fifo, f, 1), 0.0f);
}

TEST (SendRender, LongBlocksArePushedInChunksOfTheWorkBuffer)
{
    auto instance = preparedInstance (1, 48000.0, 512); // work buffer of 4096
    auto& processor = vantrel (*instance);
    auto& fifo = processor.client.fifo;
    processor.apvts.getParameter ("mute")->setValueNotifyingHost (1.0f);

    auto buffer = constantBuffer (1, 10000, 1.0f);
    processDirectly (processor, buffer);

    // Chunks of 4096, 4096 and 1808: the first ramps from 1 to 0, the ramp moving once per
    // chunk, and the largest push is a chunk, not the host block.
    EXPECT_EQ (fifo.writePos.load(), 10000);
    EXPECT_EQ (fifo.maxPushFrames.load(), 4096);
    EXPECT_EQ (pushed (fifo, 0, 0), 1.0f);
    EXPECT_NEAR (pushed (fifo, 4095, 0), 1.0f / 4096.0f, 1e-5);
    EXPECT_EQ (pushed (fifo, 4096, 0), 0.0f);
    EXPECT_EQ (pushed (fifo, 9999, 0), 0.0f);
    EXPECT_EQ (processor.rampGain, 0.0f);
}

TEST (SendRender, OfflineOrUnpreparedRenderingPushesNothing)
{
    {
        HeadlessInstance unprepared;
        auto buffer = constantBuffer (2, 64, 1.0f);
        processDirectly (vantrel (unprepared), buffer);
        EXPECT_EQ (vantrel (unprepared).client.fifo.writePos.load(), 0);
    }

    auto instance = preparedInstance (2, 48000.0, 128);
    auto& processor = vantrel (*instance);
    processor.apvts.getParameter ("mute")->setValueNotifyingHost (1.0f);
    instance->setOffline (true);

    auto buffer = constantBuffer (2, 128, 1.0f);
    ASSERT_TRUE (instance->render (buffer));
    EXPECT_EQ (processor.client.fifo.writePos.load(), 0);
    EXPECT_EQ (processor.rampGain, 1.0f);
    EXPECT_EQ (processor.peaks[0].load(), 0.0f);
}

TEST (SendRender, SendsOnlyTheChannelsBothSidesHave)
{
    struct Case
    {
        int fifoChannels, hostChannels;
    };
    for (auto c : { Case { 2, 4 }, Case { 4, 2 }, Case { 2, 0 } })
    {
        auto instance = preparedInstance (c.fifoChannels, 48000.0, 128);
        auto& processor = vantrel (*instance);
        processor.apvts.getParameter ("mute")->setValueNotifyingHost (1.0f);

        juce::AudioBuffer<float> buffer (c.hostChannels, 128);
        for (int ch = 0; ch < c.hostChannels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), (float) (ch + 1), 128);
        processDirectly (processor, buffer);

        // Frames are pushed (and the ramp moves) even with no host channel at all.
        EXPECT_EQ (processor.client.fifo.writePos.load(), 128);
        EXPECT_LT (processor.rampGain, 1.0f);

        for (int ch = 0; ch < c.fifoChannels; ++ch)
            EXPECT_EQ (pushed (processor.client.fifo, 0, ch), ch < c.hostChannels ? (float) (ch + 1) : 0.0f)
                << c.fifoChannels << " FIFO channels, " << c.hostChannels << " host channels, channel " << ch;
    }
}

TEST (SendRender, PeaksHoldTheLargestMagnitudeUntilTaken)
{
    auto instance = preparedInstance (1, 48000.0, 256);
    auto& processor = vantrel (*instance);

    auto loud = constantBuffer (1, 256, -0.25f);
    loud.setSample (0, 100, -0.75f);
    loud.setSample (0, 101, 0.5f);
    ASSERT_TRUE (instance->render (loud));
    EXPECT_EQ (processor.peaks[0].load(), 0.75f);

    auto quiet = constantBuffer (1, 256, 0.1f);
    ASSERT_TRUE (instance->render (quiet));
    EXPECT_EQ (processor.peaks[0].load(), 0.75f);

    EXPECT_EQ (processor.peaks[0].exchange (0.0f), 0.75f);
    ASSERT_TRUE (instance->render (quiet));
    EXPECT_EQ (processor.peaks[0].load(), 0.1f);

    // A block of odd length with its loudest sample last.
    processor.peaks[0].exchange (0.0f);
    auto odd = constantBuffer (1, 13, 0.1f);
    odd.setSample (0, 12, -0.9f);
    ASSERT_TRUE (instance->render (odd));
    EXPECT_EQ (processor.peaks[0].load(), 0.9f);
}

TEST (SendRender, RoutingChangesReachTheClientAtTheNextBlock)
{
    auto instance = preparedInstance (2, 48000.0, 128);
    auto& processor = vantrel (*instance);

    processor.routeSetting[0].store (7);
    processor.sourceSetting[1].store (RoutingSetting::off);
    processor.routeSetting[5].store (3); // slot 5 is not in use with 2 channels
    EXPECT_EQ (processor.client.route[0].load(), 0);

    auto buffer = constantBuffer (2, 128, 0.0f);
    ASSERT_TRUE (instance->render (buffer));

    EXPECT_EQ (processor.client.route[0].load(), 7);
    EXPECT_EQ (processor.client.source[1].load(), RoutingSetting::off);
    EXPECT_EQ (processor.client.route[5].load(), 5);
}

TEST (SendRender, AFullFifoDropsFramesButStillPublishes)
{
    auto instance = preparedInstance (1, 48000.0, 4096);
    auto& fifo = vantrel (*instance).client.fifo;
    auto buffer = constantBuffer (1, 4096, 0.5f);

    for (int i = 0; i < 9; ++i) // 36864 frames into a 32768-frame ring nobody drains
        ASSERT_TRUE (instance->render (buffer));

    EXPECT_EQ (fifo.writePos.load(), 32768);
    EXPECT_EQ (fifo.pushPos.load(), 32768);
    EXPECT_EQ (fifo.seq.load(), 18u); // every push published, the last ones with nothing written
}

TEST (SendRender, RenderingAllocatesNothing)
{
    auto instance = preparedInstance (16, 48000.0, 512);
    auto& processor = vantrel (*instance);
    auto* mute = processor.apvts.getParameter ("mute");
    auto buffer = constantBuffer (16, 512, 0.5f);
    juce::MidiBuffer midi;

    long allocations = 0;
    for (int block = 0; block < 8; ++block)
    {
        mute->setValueNotifyingHost (block < 4 ? 1.0f : 0.0f); // ramp down, stay muted, ramp up, steady

        const juce::ScopedLock lock (processor.getCallbackLock());
        const ScopedAllocationCount count;
        processor.processBlock (buffer, midi);
        allocations += count.count();
    }
    EXPECT_EQ (allocations, 0);
}

#endif
