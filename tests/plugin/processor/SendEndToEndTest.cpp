// End to end on the virtual clock: a Send instance rendering at 44100 Hz sends through its named
// device, which runs at 48000 Hz, to another client reading the device's input. The host's
// blocks, the device cycles and the bridge's ticks all run on this thread at their due times, so
// every run is the same.

#include "ProcessorTestSupport.h"

#include <platform/AudioServer.h>
#include <platform/VirtualClock.h>

#include <mach/mach_time.h>

#include <cmath>

namespace
{
struct VirtualClockEnvironment : ::testing::Environment
{
    void SetUp() override
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        VirtualClock_Enable (1'000'000'000);
        ASSERT_EQ (AudioServer_LoadDriverBundle (VANTREL_DRIVER_BUNDLE, nullptr), noErr);
    }

    void TearDown() override
    {
        AudioServer_StopAllIO();
        initialiser.reset();
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment (new VirtualClockEnvironment);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSimulatedSeconds = 60.0; // the sanitizers are slower; the full run is in the plain build
#else
constexpr double kSimulatedSeconds = 600.0;
#endif
constexpr double kSettleSeconds = 10.0;
constexpr double kHostRate = 44100.0;
constexpr double kDeviceRate = 48000.0;
constexpr int kHostBlock = 512;

// Track channel 1 carries a 1 kHz sine at -6 dBFS; every other channel c a counting signal: a
// ramp from -1 to 1 over 4410 samples, started c sixteenths of a period late, so each channel
// can be recognised by its offset from the others.
constexpr int kRampPeriod = 4410;
constexpr int kSineChannel = 1;
constexpr double kSineHz = 1000.0;
constexpr float kSineAmplitude = 0.5f;

float trackSample (int channel, int64_t k)
{
    if (channel == kSineChannel)
        return kSineAmplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * kSineHz * (double) k / kHostRate);

    const auto position = (k + channel * kRampPeriod / 16) % kRampPeriod;
    return (float) position * (2.0f / (float) kRampPeriod) - 1.0f;
}

// Follows one device channel as the reading client receives it.
struct ChannelCheck
{
    int source = 0; // the track channel routed here
    float previous = 0.0f;
    float previousDiff = 0.0f;
    int64_t errors = 0, firstError = -1;

    // A run of samples off the ramp's step, from its first such sample until three normal
    // steps in a row close it.
    bool inRun = false;
    int runLength = 0, normalStreak = 0;
    float runSum = 0.0f, beforeRun = 0.0f;

    void fail (int64_t frame)
    {
        if (errors++ == 0)
            firstError = frame;
    }

    // A ramp moves by the same small step every sample. Around each wrap a few samples leave
    // it (the interpolator's taps span the wrap), and together they must make one wrap from
    // the top to the bottom. Anything else is a gap, a repeat or silence.
    void checkRamp (float y, int64_t frame)
    {
        constexpr int kWrapSamples = 6;
        constexpr int kClosingSteps = 3;
        constexpr float step = (2.0f / kRampPeriod) * (float) (kHostRate / kDeviceRate);
        const float d = y - previous;
        const bool normal = std::abs (d - step) < 0.05f * step;

        if (! inRun)
        {
            if (normal)
                return;
            inRun = true;
            beforeRun = previous;
            runLength = normalStreak = 0;
            runSum = 0.0f;
        }

        ++runLength;
        runSum += d;
        normalStreak = normal ? normalStreak + 1 : 0;

        if (normalStreak == kClosingSteps)
        {
            const bool wrap = runLength <= kWrapSamples + kClosingSteps && std::abs (runSum + 2.0f) < 0.05f
                              && beforeRun > 0.9f && y < -0.9f;
            if (! wrap)
                fail (frame);
            inRun = false;
        }
        else if (runLength > kWrapSamples + kClosingSteps)
        {
            fail (frame);
            inRun = false;
        }
    }

    // A sine stays within its amplitude and bends no faster than its frequency allows.
    void checkSine (float y, int64_t frame)
    {
        const float omega = (float) (2.0 * juce::MathConstants<double>::pi * kSineHz / kDeviceRate);
        const float d = y - previous;
        if (std::abs (y) > kSineAmplitude * 1.01f || std::abs (d - previousDiff) > kSineAmplitude * omega * omega * 1.1f + 1e-4f)
            fail (frame);
        previousDiff = d;
    }

    void check (float y, int64_t frame, bool settled)
    {
        if (settled)
        {
            if (source == kSineChannel)
                checkSine (y, frame);
            else
                checkRamp (y, frame);
        }
        else
        {
            previousDiff = y - previous;
        }
        previous = y;
    }
};

struct Reader
{
    int channels = 0;
    int64_t frames = 0;
    int64_t settledFrame = 0;
    int64_t firstSound = -1;
    ChannelCheck checks[16];
    int64_t offsetErrors = 0;
    int64_t offsetChecks = 0;

    static OSStatus ioProc (AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input, const AudioTimeStamp*,
                            AudioBufferList*, const AudioTimeStamp*, void* context)
    {
        auto& reader = *static_cast<Reader*> (context);
        if (input == nullptr || input->mNumberBuffers == 0)
            return 0;

        const auto& buffer = input->mBuffers[0];
        if ((int) buffer.mNumberChannels != reader.channels)
            return 0;

        const auto* samples = static_cast<const float*> (buffer.mData);
        const auto count = (int64_t) (buffer.mDataByteSize / (sizeof (float) * buffer.mNumberChannels));
        for (int64_t i = 0; i < count; ++i)
            reader.take (samples + i * reader.channels);
        return 0;
    }

    void take (const float* frame)
    {
        const bool settled = frames >= settledFrame;
        if (firstSound < 0 && frame[0] != 0.0f)
            firstSound = frames;

        for (int k = 0; k < channels; ++k)
            checks[k].check (frame[k], frames, settled);

        // Every ramp channel keeps its offset from device channel 0 (a ramp too): the routing
        // holds, and all channels move together.
        if (settled && frames % 997 == 0 && std::abs (frame[0]) < 0.5f)
        {
            for (int k = 1; k < channels; ++k)
            {
                if (checks[k].source == kSineChannel || std::abs (frame[k]) > 0.9f || checks[k].inRun || checks[0].inRun)
                    continue;
                const float expected = (float) (checks[k].source - checks[0].source) * (2.0f / 16.0f);
                float offset = frame[k] - frame[0];
                if (offset < expected - 1.0f)
                    offset += 2.0f;
                ++offsetChecks;
                if (std::abs (offset - expected) > 0.01f)
                    ++offsetErrors;
            }
        }
        ++frames;
    }
};

double nominalRate (AudioObjectID device)
{
    const AudioObjectPropertyAddress address { kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal,
                                               kAudioObjectPropertyElementMain };
    Float64 rate = 0;
    UInt32 size = sizeof (rate);
    return AudioObjectGetPropertyData (device, &address, 0, nullptr, &size, &rate) == noErr ? rate : 0.0;
}

void setNominalRate (AudioObjectID device, Float64 rate)
{
    const AudioObjectPropertyAddress address { kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal,
                                               kAudioObjectPropertyElementMain };
    AudioObjectSetPropertyData (device, &address, 0, nullptr, sizeof (rate), &rate);
}

void tick (DeviceBridge& bridge)
{
    bridge.housekeeping();
    Dispatch_WaitIdle();
}

struct Case
{
    const char* name;
    int channels;
    const char* config;
};

class SendEndToEnd : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (SendEndToEnd, ArrivesContinuousAndInOrderAfterThePrefill)
{
    const auto& c = GetParam();

    auto instance = std::make_unique<HeadlessInstance>();
    auto& processor = vantrel (*instance);
    ASSERT_TRUE (instance->setChannelCount (c.channels));
    instance->setStreamSampleRate (kHostRate);
    instance->setMaximumFramesPerSlice (kHostBlock);
    processor.setInstanceName (c.name);

    int32_t route[16], source[16];
    VantrelProcessor::configRouting (*TrackConfig::find (c.config), route, source);
    for (int k = 0; k < 16; ++k)
    {
        processor.routeSetting[k].exchange (route[k]);
        processor.sourceSetting[k].exchange (source[k]);
    }
    processor.setTrackConfigId (c.config);
    instance->initialize();

    // The first ticks announce the device, find it and start the bridge's I/O; the bridge asks
    // the device for the host's rate once. Another application then sets it back to 48000,
    // which the bridge leaves alone: from here on the FIFO joins a 44100 Hz host to a 48000 Hz
    // device.
    auto bridge = activeBridgeOf (*instance);
    for (int i = 0; i < 4 && bridge->status.load() != BridgeStatus::running; ++i)
        tick (*bridge);
    ASSERT_EQ (bridge->status.load(), BridgeStatus::running);
    const auto device = deviceForUid (bridge->uid);
    ASSERT_NE (device, 0u);
    EXPECT_EQ (nominalRate (device), kHostRate);

    setNominalRate (device, kDeviceRate);
    Dispatch_WaitIdle();
    tick (*bridge);
    ASSERT_EQ (nominalRate (device), kDeviceRate);
    ASSERT_EQ (bridge->status.load(), BridgeStatus::running);
    EXPECT_EQ (processor.client.fifo.readerRate.load(), kDeviceRate);
    EXPECT_EQ (processor.client.fifo.writerRate.load(), kHostRate);

    Reader reader;
    reader.channels = c.channels;
    reader.settledFrame = (int64_t) (kSettleSeconds * kDeviceRate);
    for (int k = 0; k < c.channels; ++k)
        reader.checks[k].source = RoutingSetting::effective (processor.sourceSetting[k].load(), k);

    AudioDeviceIOProcID readerProc = nullptr;
    ASSERT_EQ (AudioDeviceCreateIOProcID (device, &Reader::ioProc, &reader, &readerProc), noErr);
    ASSERT_EQ (AudioDeviceStart (device, readerProc), noErr);

    juce::AudioBuffer<float> block (c.channels, kHostBlock);
    const uint64_t start = mach_absolute_time();
    const auto totalBlocks = (int64_t) (kSimulatedSeconds * kHostRate / kHostBlock);
    const auto blocksPerTick = (int64_t) (0.3 * kHostRate / kHostBlock);

    for (int64_t b = 0; b < totalBlocks; ++b)
    {
        const auto due = start + (uint64_t) std::llround ((double) (b * kHostBlock) * 1e9 / kHostRate);
        AudioServer_AdvanceTime (due - mach_absolute_time());

        for (int ch = 0; ch < c.channels; ++ch)
        {
            auto* out = block.getWritePointer (ch);
            for (int i = 0; i < kHostBlock; ++i)
                out[i] = trackSample (ch, b * kHostBlock + i);
        }
        ASSERT_TRUE (instance->render (block));

        if (b % blocksPerTick == 0)
            bridge->housekeeping(); // renews the device's lease every 3 s
    }

    AudioDeviceStop (device, readerProc);
    AudioDeviceDestroyIOProcID (device, readerProc);

    EXPECT_GE (reader.frames, (int64_t) ((kSimulatedSeconds - 1.0) * kDeviceRate));
    EXPECT_GE (reader.firstSound, 0);
    EXPECT_LT (reader.firstSound, (int64_t) kDeviceRate); // the pre-fill takes a fraction of a second
    EXPECT_TRUE (processor.client.fifo.flowing.load());

    for (int k = 0; k < c.channels; ++k)
        EXPECT_EQ (reader.checks[k].errors, 0) << "device channel " << k << ", first at frame " << reader.checks[k].firstError;

    if (c.channels > 2)
    {
        EXPECT_GT (reader.offsetChecks, 0);
        EXPECT_EQ (reader.offsetErrors, 0);
    }

    instance.reset();
    bridge.reset();
}

INSTANTIATE_TEST_SUITE_P (Channels,
                          SendEndToEnd,
                          ::testing::Values (Case { "mono", 1, "asIs" },
                                             Case { "stereo", 2, "asIs" },
                                             Case { "sixteen", 16, "asIs" },
                                             Case { "film", 6, "film51ToSMPTE" }),
                          [] (const auto& param) { return std::string (param.param.name); });
