#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

//==============================================================================
/**
    One plug-in instance as an Audio Unit host sees it, driven without any window or audio
    hardware. It stands in for the framework's Audio Unit wrapper and does to the processor what
    that wrapper does, and nothing more:

    - construction: makes sure the message manager exists, marks the wrapper type as Audio Unit
      and creates the processor on the calling thread;
    - channel negotiation through the processor's bus-layout rule;
    - Initialize (sample rate and block size, then prepareToPlay), Reset, Uninitialize
      (releaseResources), each on the calling thread with no processor lock held;
    - render with the processor's callback lock held, bypass, suspension and offline rendering;
    - the saved state kept under "jucePluginState" in the class-info dictionary;
    - the plug-in's window: created when the host asks for the view and deleted when it closes
      it, both on the message thread; an open window is closed before the processor goes;
    - destruction deletes the processor on the calling thread.

    runMessageLoop() runs the message thread's loop (timers, asynchronous updates); call it on
    the thread that first created the message manager.
*/
class HeadlessInstance
{
public:
    /** The Audio Unit's class-info dictionary: key -> value (the state as binary data). */
    using ClassInfo = juce::NamedValueSet;

    HeadlessInstance();
    ~HeadlessInstance();

    juce::AudioProcessor& getProcessor() const noexcept { return *processor; }

    /** Proposes a layout: applied when the processor supports it. */
    bool setBusesLayout (const juce::AudioProcessor::BusesLayout& layout);

    /** Proposes equal input and output layouts of this many channels (the canonical set;
        0 = disabled buses). */
    bool setChannelCount (int numChannels);

    /** The stream sample rate of output element 0 and the maximum frames per slice, as the
        host sets them before Initialize. */
    void setStreamSampleRate (double sampleRate) noexcept { streamSampleRate = sampleRate; }
    void setMaximumFramesPerSlice (int frames) noexcept { maximumFramesPerSlice = frames; }

    void initialize();
    void reset();
    void uninitialize();
    bool isInitialized() const noexcept { return initialised.load(); }

    void setBypassed (bool shouldBeBypassed) noexcept { bypassed.store (shouldBeBypassed); }
    void setOffline (bool shouldRenderOffline) { processor->setNonRealtime (shouldRenderOffline); }

    /** Renders one slice in place (input in, output out). False, with nothing called, when the
        unit is not initialised or the slice is longer than the maximum frames per slice. */
    bool render (juce::AudioBuffer<float>& buffer);

    /** Opens the plug-in's window (message thread only), as the wrapper does when the host asks
        for the view; the window stays owned here. Returns it, or nullptr without one. */
    juce::AudioProcessorEditor* openEditor();

    /** Closes the window, if open (message thread only). */
    void closeEditor();

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

    ClassInfo saveState() const;
    void restoreState (const ClassInfo& classInfo);

    /** Runs the message loop of the calling (message) thread for about this long. */
    static void runMessageLoop (int milliseconds);

    static constexpr const char* kStateKey = "jucePluginState";

private:
    void prepare();

    class PlayHead;

    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor; // declared after processor: goes first
    std::unique_ptr<PlayHead> playHead;
    juce::MidiBuffer midi;
    double streamSampleRate = 44100.0;
    int maximumFramesPerSlice = 1156;
    std::atomic<bool> initialised { false };
    std::atomic<bool> bypassed { false };

    JUCE_DECLARE_NON_COPYABLE (HeadlessInstance)
};
