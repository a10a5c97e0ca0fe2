#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "bridge/BridgeClient.h"
#include "bridge/DeviceBridge.h"
#include "bridge/MainDeviceBridge.h"
#include "processor/AtomicSharedPtr.h"
#include "processor/RoutingSetting.h"
#include "processor/TrackConfig.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

//==============================================================================
/**
    The plug-in's audio processor: one per plug-in instance.

    Threads and locks:
    - Host threads (the thread of the host's call): construction, prepareToPlay, releaseResources,
      the saved state and destruction.
    - Render thread: processBlock only. It takes no lock, allocates nothing and reaches the
      rest through atomics (routing settings, parameters, prepared) and the client's FIFO.
    - Message thread: the window, and re-attachment after a name change.

    bindingLock orders this instance's bridge changes (prepare, release, re-attachment,
    destruction); it is taken before the named-bridge registry's lock and any bridge lock.
    stateLock guards the parameter state tree (its replacement, its copy and the properties
    "name" and "trackConfig") for every reader and writer outside the render path; it is taken
    last and never held while another lock is taken. Neither lock is taken on a render or
    device I/O thread.
*/
class VantrelProcessor : public juce::AudioProcessor,
                         private juce::AsyncUpdater
{
public:
    VantrelProcessor();
    ~VantrelProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    //==============================================================================
    /** Attaches the instance to the bridge its name selects, when that is not the active one.
        Any thread; off the message thread the work is posted there. */
    void rebindBridge();

    /** Fills route and source with the routing a configuration gives (writes no member). */
    static void configRouting (const TrackConfig::Choice& choice, int32_t (&route)[16], int32_t (&source)[16]);

    /** The configuration the current settings realise, or nullptr ("Custom"). */
    const TrackConfig::Choice* currentTrackConfig() const;

    /** True when any of the 32 routing settings is not straight. */
    bool hasCustomRouting() const;

    //==============================================================================
    /** The state properties "name" and "trackConfig", read and written under stateLock.
        Everything outside the render path (the window included) goes through these rather
        than touching apvts.state, which a host thread may replace or copy at any time.
        An absent property reads as the empty text. A name is stored as InstanceName::clean
        gives it, whoever sets it. */
    juce::String getInstanceName() const;
    void setInstanceName (const juce::String& name);
    juce::String getTrackConfigId() const;
    void setTrackConfigId (const juce::String& id);

    /** True when the state tree holds the property (the tree is read under stateLock). */
    bool hasStateProperty (const juce::Identifier& property) const;

    static constexpr int kMaxChannels = 16;
    static constexpr int kNumPeaks = 24;
    static constexpr int kMinScratchSamples = 4096;

private:
    // Held from the start of a destructor that runs off the message thread until every member
    // is gone, so that nothing of this instance can run on the message thread meanwhile
    // (re-attachment, the parameter state's timer). Declared first so it is released last.
    std::optional<juce::MessageManagerLock> teardownLock;

    mutable std::mutex stateLock;

public:
    //==============================================================================
    juce::AudioProcessorValueTreeState apvts;

    juce::SharedResourcePointer<MainDeviceBridge> mainBridge;
    std::shared_ptr<DeviceBridge> namedBridge;
    AtomicSharedPtr<DeviceBridge> activeBridge;

    BridgeClient client;
    std::atomic<bool> prepared { false };
    double hostSampleRate = 48000.0;
    std::atomic<int> numTrackChannels { 2 };
    std::atomic<float> peaks[kNumPeaks];

    std::atomic<float>* firstChannelValue = nullptr;
    std::atomic<float>* muteValue = nullptr;

    std::atomic<int32_t> routeSetting[kMaxChannels];
    std::atomic<int32_t> sourceSetting[kMaxChannels];

    float rampGain = 1.0f;
    juce::AudioBuffer<float> scratch;
    int hostChannelMap[kMaxChannels] = {};

    std::mutex bindingLock;

private:
    void handleAsyncUpdate() override;
    void attachClient();
    juce::String trimmedName() const;
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Shares the ownership of mainBridge's object, so activeBridge can hold the default bridge
    // like any other.
    std::shared_ptr<DeviceBridge> mainBridgeShared;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantrelProcessor)
};
