/*
 * Runs the plugin's processor the way an Audio Unit host would, with no host application. The
 * constructor creates it through the plugin's entry point, marked as an Audio Unit. Layouts go
 * through setBusesLayout; initialize prepares it at the stream rate and maximum slice size, reset
 * prepares it first when needed, and uninitialize releases it. render processes one buffer under
 * the processor's callback lock, with a play head that counts the samples rendered. saveState and
 * restoreState carry the processor's state as binary data under one key, and the editor is made on
 * demand on the message thread and closed before the processor goes.
 */
#include "plugin_host/HeadlessInstance.h"

#include "processor/PluginEntry.h"

//==============================================================================
// The host's transport as the processor sees it: playing, counted in rendered samples.
class HeadlessInstance::PlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (samplePosition);
        return info;
    }

    int64_t samplePosition = 0;
};

//==============================================================================
HeadlessInstance::HeadlessInstance()
{
    // Makes sure the framework's message manager exists before the processor is created.
    juce::MessageManager::getInstance();

    // A process-wide mark, the same for every instance: set once, since hosts may open
    // instances on several threads at a time.
    static const bool marked = [] {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_AudioUnit;
        return true;
    }();
    juce::ignoreUnused (marked);
    // Only the processor made next is tagged as an Audio Unit; resetting to Undefined afterwards
    // keeps later processors untagged.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AudioUnit);
    processor.reset (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    playHead = std::make_unique<PlayHead>();
}

HeadlessInstance::~HeadlessInstance()
{
    // A host closes the view before it disposes of the unit, so the window never outlives the
    // processor it reads, nor is deleted while the processor is being destroyed.
    closeEditor();
    processor.reset();
}

juce::AudioProcessorEditor* HeadlessInstance::openEditor()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (editor == nullptr && processor->hasEditor())
        editor.reset (processor->createEditorIfNeeded());

    return editor.get();
}

void HeadlessInstance::closeEditor()
{
    if (editor == nullptr)
        return;

    JUCE_ASSERT_MESSAGE_THREAD
    // The window's destructor tells the processor (editorBeingDeleted) before it goes.
    editor.reset();
}

bool HeadlessInstance::setBusesLayout (const juce::AudioProcessor::BusesLayout& layout)
{
    // Support is checked first, so an unsupported layout is refused and leaves the processor as it
    // was.
    return processor->checkBusesLayoutSupported (layout) && processor->setBusesLayout (layout);
}

bool HeadlessInstance::setChannelCount (int numChannels)
{
    // One input and one output bus of the same set: 2 channels give canonical stereo on both, and
    // 0 or fewer disable both.
    const auto set = numChannels > 0 ? juce::AudioChannelSet::canonicalChannelSet (numChannels)
                                     : juce::AudioChannelSet::disabled();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return setBusesLayout (layout);
}

void HeadlessInstance::prepare()
{
    // With no output bus, the processor is prepared at 44100 Hz instead of the stream rate.
    const double rate = processor->getBusCount (false) > 0 ? streamSampleRate : 44100.0;
    processor->setRateAndBufferSizeDetails (rate, maximumFramesPerSlice);
    processor->prepareToPlay (rate, maximumFramesPerSlice);
    // Set only after prepareToPlay returns, so render never sees the flag before the processor is
    // ready.
    initialised.store (true);
}

void HeadlessInstance::initialize()
{
    prepare();
}

void HeadlessInstance::reset()
{
    // A reset before any initialize prepares the processor first.
    if (! initialised.load())
        prepare();

    processor->reset();
}

void HeadlessInstance::uninitialize()
{
    // Cleared before the resources go, so render refuses buffers from then on.
    initialised.store (false);
    processor->releaseResources();
}

bool HeadlessInstance::render (juce::AudioBuffer<float>& buffer)
{
    // Refuses, leaving the buffer untouched, when not prepared or when the buffer is longer than
    // the slice size prepared for.
    if (! initialised.load() || buffer.getNumSamples() > maximumFramesPerSlice)
        return false;

    // No MIDI goes in; whatever the last block left in the buffer is cleared.
    midi.clear();

    const juce::ScopedLock callbackLock (processor->getCallbackLock());
    // The play head is attached only for this call and detached after it, so the processor holds
    // it only while it processes.
    processor->setPlayHead (playHead.get());

    // A suspended processor gives silence.
    if (processor->isSuspended())
        buffer.clear();
    else if (bypassed.load())
        processor->processBlockBypassed (buffer, midi);
    else
        processor->processBlock (buffer, midi);

    processor->setPlayHead (nullptr);
    // The next call starts where this one ended: two 512-frame renders see positions 0 and 512.
    playHead->samplePosition += buffer.getNumSamples();
    return true;
}

HeadlessInstance::ClassInfo HeadlessInstance::saveState() const
{
    ClassInfo classInfo;
    juce::MemoryBlock state;
    processor->getStateInformation (state);

    // An empty state stores no key, so the result is then empty.
    if (state.getSize() > 0)
        classInfo.set (kStateKey, juce::var (state));

    return classInfo;
}

void HeadlessInstance::restoreState (const ClassInfo& classInfo)
{
    // A missing key or empty data leaves the processor's state as it is.
    if (const auto* value = classInfo.getVarPointer (kStateKey))
        if (const auto* state = value->getBinaryData(); state != nullptr && state->getSize() > 0)
            processor->setStateInformation (state->getData(), (int) state->getSize());
}

void HeadlessInstance::runMessageLoop (int milliseconds)
{
    // Runs the message loop for about that many milliseconds on the calling thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
