// The Return flavour end to end, on the virtual clock: another application plays into the Return
// driver's default device (through the simulated server, at 48000 Hz), and a Return instance in
// the headless host renders host blocks at its own rate. What reaches the track must be the
// played signal, routed as configured, continuous from the moment it first sounds, with no
// underrun and no drift of the FIFO over ten simulated minutes (one under the sanitizers).

#include "ProcessorTestSupport.h"

#include <mach/mach_time.h>
#include <platform/AudioServer.h>
#include <platform/VirtualClock.h>

#include <cmath>
#include <limits>

namespace
{
// The drivers set their dispatch timers when they load: the clock is virtual before that.
struct ReturnEndToEndEnvironment : ::testing::Environment
{
    void SetUp() override
    {
        VirtualClock_Enable (1'000'000'000);
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_EQ (AudioServer_LoadDriverBundle (VANTREL_DRIVER_BUNDLE, nullptr), noErr);
    }

    void TearDown() override
    {
        AudioServer_StopAllIO();
        Dispatch_WaitIdle();
        initialiser.reset();
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment (new ReturnEndToEndEnvironment);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSimulatedSeconds = 60.0; // the sanitizers are slower; the full run is in the plain build
#else
constexpr double kSimulatedSeconds = 600.0;
#endif
constexpr double kDeviceRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;

// What the player puts on two device channels: sines whose periods are whole device frames.
struct Tone
{
    int deviceChannel;
    int periodFrames;
    double amplitude;

    double hertz() const { return kDeviceRate / periodFrames; }
    float at (int64_t deviceFrame) const
    {
        return (float) (amplitude * std::sin (kTwoPi * (double) (deviceFrame % periodFrames) / periodFrames));
    }
};

const Tone kTones[] = { { 5, 64, 0.5 }, { 3, 48, 0.25 } }; // 750 Hz and 1000 Hz

// The other application's I/O callback: writes the tones at each output sample time.
OSStatus play (AudioObjectID,
               const AudioTimeStamp*,
               const AudioBufferList*,
               const AudioTimeStamp*,
               AudioBufferList* output,
               const AudioTimeStamp* outputTime,
               void*)
{
    if (output == nullptr || output->mNumberBuffers == 0 || output->mBuffers[0].mData == nullptr)
        return 0;

    auto& buffer = output->mBuffers[0];
    auto* samples = static_cast<float*> (buffer.mData);
    const auto channels = (int64_t) buffer.mNumberChannels;
    const auto frames = (int64_t) buffer.mDataByteSize / (int64_t) sizeof (float) / channels;
    const auto first = (int64_t) outputTime->mSampleTime;

    for (int64_t i = 0; i < frames; ++i)
        for (const auto& tone : kTones)
            samples[i * channels + tone.deviceChannel] = tone.at (first + i);

    return 0;
}

const AudioObjectPropertyAddress kNominalRate { kAudioDevicePropertyNominalSampleRate,
                                                kAudioObjectPropertyScopeGlobal,
                                                kAudioObjectPropertyElementMain };

double nominalRate (AudioObjectID device)
{
    Float64 rate = 0;
    UInt32 size = sizeof (rate);
    AudioObjectGetPropertyData (device, &kNominalRate, 0, nullptr, &size, &rate);
    return rate;
}

// Follows one track channel sample by sample. A sine obeys y[i+1] + y[i-1] = 2 cos(w) y[i]; the
// residual of that identity stays tiny under resampling and a 0.2 % rate trim, but a dropped or
// repeated frame, a gap of silence or another channel's tone shows up at once.
struct ToneFollower
{
    explicit ToneFollower (const Tone& tone, double hostRate) : twoCos (2.0 * std::cos (kTwoPi * tone.hertz() / hostRate)) {}

    void add (float sample)
    {
        if (! sounding && sample == 0.0f)
            return;

        sounding = true;

        // The tone starts with a jump out of the silence before it; skip the few samples the
        // interpolator spreads that over.
        if (++count > kSettleSamples)
        {
            worstResidual = std::max (worstResidual, std::abs ((double) sample + previous[0] - twoCos * previous[1]));
            peak = std::max (peak, (double) std::abs (sample));
        }

        previous[0] = previous[1];
        previous[1] = sample;
    }

    static constexpr int64_t kSettleSamples = 64;
    const double twoCos;
    bool sounding = false;
    int64_t count = 0;
    double previous[2] {};
    double worstResidual = 0;
    double peak = 0;
};

struct Case
{
    double hostRate;
    int blockSize;
};

class ReturnEndToEnd : public ::testing::TestWithParam<Case>
{
};

TEST_P (ReturnEndToEnd, PlayedSignalArrivesRoutedAndContinuous)
{
    const auto [hostRate, blockSize] = GetParam();
    const AudioObjectID device = deviceForUid ("Vantrel_Return_UID");
    ASSERT_NE (device, 0u);
    ASSERT_EQ (nominalRate (device), kDeviceRate);

    AudioDeviceIOProcID player = nullptr;
    ASSERT_EQ (AudioDeviceCreateIOProcID (device, play, nullptr, &player), noErr);
    ASSERT_EQ (AudioDeviceStart (device, player), noErr);

    // Track channel 0 receives device channel 5, channel 1 device channel 3.
    auto instance = std::make_unique<HeadlessInstance>();
    auto& processor = vantrel (*instance);
    processor.routeSetting[0] = kTones[0].deviceChannel;
    processor.routeSetting[1] = kTones[1].deviceChannel;
    ASSERT_TRUE (instance->setChannelCount (2));
    instance->setStreamSampleRate (hostRate);
    instance->setMaximumFramesPerSlice (blockSize);
    instance->initialize();

    // The first tick asks the device for the host's rate and starts the bridge's callback. The
    // player's application then puts the device back to 48000 Hz, and the bridge, having asked
    // once, leaves it there.
    auto bridge = activeBridgeOf (*instance);
    bridge->housekeeping();
    Dispatch_WaitIdle();
    const Float64 deviceRate = kDeviceRate;
    ASSERT_EQ (AudioObjectSetPropertyData (device, &kNominalRate, 0, nullptr, sizeof (deviceRate), &deviceRate), noErr);
    Dispatch_WaitIdle();
    bridge->housekeeping();
    ASSERT_EQ (nominalRate (device), kDeviceRate);
    ASSERT_EQ (bridge->status.load(), BridgeStatus::running);

    auto& fifo = processor.client.fifo;
    EXPECT_EQ (fifo.writerRate.load(), kDeviceRate);
    EXPECT_EQ (fifo.readerRate.load(), hostRate);

    ToneFollower followers[] = { ToneFollower (kTones[0], hostRate), ToneFollower (kTones[1], hostRate) };
    juce::AudioBuffer<float> buffer (2, blockSize);
    const auto start = mach_absolute_time();
    auto nextTick = start;
    const auto blocks = (int64_t) (kSimulatedSeconds * hostRate / blockSize);
    int64_t firstFlowingBlock = -1;
    int64_t blocksNotFlowing = 0;
    int64_t lowestFill = std::numeric_limits<int64_t>::max(), highestFill = 0;

    for (int64_t block = 0; block < blocks; ++block)
    {
        // The device runs every cycle that falls due while the host block plays.
        const auto due = start + (uint64_t) std::llround ((double) (block + 1) * blockSize * 1e9 / hostRate);
        AudioServer_AdvanceTime (due - mach_absolute_time());

        if (due >= nextTick) // the bridge's 300 ms housekeeping
        {
            bridge->housekeeping();
            nextTick += 300'000'000;
        }

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 9.0f, blockSize);

        ASSERT_TRUE (instance->render (buffer));

        const bool flowing = fifo.flowing.load();
        if (firstFlowingBlock < 0 && flowing)
            firstFlowingBlock = block;
        if (firstFlowingBlock >= 0 && ! flowing)
            ++blocksNotFlowing;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                followers[c].add (buffer.getSample (c, i));

        // After the first second the fill stays within a band around the target.
        if (block * blockSize > (int64_t) hostRate)
        {
            const auto fill = fifo.writePos.load() - fifo.readPos.load();
            lowestFill = std::min (lowestFill, fill);
            highestFill = std::max (highestFill, fill);
        }
    }

    // Sounding within the first 100 ms, then continuous: no silent block, no underrun, no
    // dropped frame, each track channel carrying its own tone at full level.
    EXPECT_GE (firstFlowingBlock, 0);
    EXPECT_LT ((double) firstFlowingBlock * blockSize, 0.1 * hostRate);
    EXPECT_EQ (blocksNotFlowing, 0);
    EXPECT_EQ (fifo.extraMargin, 0);
    // The fill never ran dry nor piled up after the first second, and the controller ends the
    // run holding its target (its integral term settles over tens of seconds).
    const double target = (double) blockSize * kDeviceRate / hostRate + 512 + 128; // 512: the device's cycle
    EXPECT_GT (lowestFill, 0);
    EXPECT_LT ((double) highestFill, target);
    EXPECT_NEAR (fifo.fillEstimate, target, 64.0);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (followers[c].sounding) << c;
        EXPECT_GT (followers[c].count, blocks * blockSize - (int64_t) (0.1 * hostRate)) << c;
        EXPECT_LT (followers[c].worstResidual, 5e-4) << c; // a frame dropped or repeated gives 0.01 or more
        EXPECT_NEAR (followers[c].peak, kTones[c].amplitude, 0.01 * kTones[c].amplitude) << c;
    }

    bridge.reset();
    instance.reset();
    EXPECT_EQ (AudioDeviceStop (device, player), noErr);
    EXPECT_EQ (AudioDeviceDestroyIOProcID (device, player), noErr);
    Dispatch_WaitIdle();
}

INSTANTIATE_TEST_SUITE_P (HostRates,
                          ReturnEndToEnd,
                          ::testing::Values (Case { 44100.0, 512 }, Case { 96000.0, 512 }),
                          [] (const auto& param) { return std::to_string ((int) param.param.hostRate) + "Hz"; });
} // namespace
