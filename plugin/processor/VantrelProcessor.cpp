/*
 * Sets up the processor: a stereo default bus pair, a parameter tree with firstChannel and mute,
 * straight routing in every slot, zeroed peaks and a shared pointer to the default device bridge.
 * The remaining methods report fixed plugin traits and accept only layouts whose input and output
 * sets match. They also read or write the name and track-config properties of the state tree, each
 * under stateLock.
 */
#include "processor/VantrelProcessor.h"

#include "flavour/Flavour.h"
#include "processor/InstanceName.h"

VantrelProcessor::VantrelProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Vantrel", createParameterLayout())
{
    // Levels start at 0, so the first raise of a peak publishes the first block's real magnitude.
    for (auto& p : peaks)
        p.store (0.0f);

    // The atomic values are looked up by id once here, so the render path only loads them.
    firstChannelValue = apvts.getRawParameterValue ("firstChannel");
    muteValue = apvts.getRawParameterValue ("mute");

    for (int i = 0; i < kMaxChannels; ++i)
    {
        // Each slot follows its own channel index until restored state or an edit changes it.
        routeSetting[i].store (RoutingSetting::straight);
        sourceSetting[i].store (RoutingSetting::straight);
    }

    // The aliasing pointer keeps its own SharedResourcePointer, so a reader holding
    // activeBridge keeps the default bridge alive even after this processor is gone.
    auto holder = std::make_shared<juce::SharedResourcePointer<MainDeviceBridge>>();
    DeviceBridge* main = holder->operator->();
    // With the aliasing constructor, ownership belongs to holder while the stored pointer is main,
    // so the bridge lives as long as any copy of mainBridgeShared.
    mainBridgeShared = std::shared_ptr<DeviceBridge> (std::move (holder), main);
    activeBridge.store (mainBridgeShared);
}

juce::AudioProcessorValueTreeState::ParameterLayout VantrelProcessor::createParameterLayout()
{
    juce::StringArray channels;
    // Items "1" to "24": index 0 is "1", so the parameter's default of 0 selects channel 1.
    for (int i = 1; i <= 24; ++i)
        channels.add (juce::String (i));

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "firstChannel", 1 },
                                                              "First Channel",
                                                              channels,
                                                              0,
                                                              juce::AudioParameterChoiceAttributes().withAutomatable (false)));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "mute", 1 }, "Mute", false));
    return layout;
}

//==============================================================================
const juce::String VantrelProcessor::getName() const { return Flavour::kPluginName; }

double VantrelProcessor::getTailLengthSeconds() const { return 0.0; }
bool VantrelProcessor::acceptsMidi() const { return false; }
bool VantrelProcessor::producesMidi() const { return false; }
bool VantrelProcessor::isMidiEffect() const { return false; }
bool VantrelProcessor::hasEditor() const { return true; }

int VantrelProcessor::getNumPrograms() { return 1; }
int VantrelProcessor::getCurrentProgram() { return 0; }
void VantrelProcessor::setCurrentProgram (int) {}
const juce::String VantrelProcessor::getProgramName (int) { return {}; }
void VantrelProcessor::changeProgramName (int, const juce::String&) {}

bool VantrelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // A missing bus reads as an empty channel set.
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();

    // A layout with no output channels, a disabled output bus included, is refused before any
    // other check.
    if (out.size() == 0)
        return false;

    // Channel-set equality: the same channel types, whatever their order.
    if (in != out)
        return false;

    // Input and output already match here, so only the output's count is checked against the slot
    // limit.
    return out.size() <= kMaxChannels;
}

//==============================================================================
juce::String VantrelProcessor::getInstanceName() const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return apvts.state.getProperty ("name").toString();
}

void VantrelProcessor::setInstanceName (const juce::String& name)
{
    // Cleaning runs before the lock is taken, so the lock covers only the property write.
    const auto cleaned = InstanceName::clean (name);
    const std::lock_guard<std::mutex> guard (stateLock);
    // The null undo manager makes the change immediate and not undoable.
    apvts.state.setProperty ("name", cleaned, nullptr);
}

juce::String VantrelProcessor::getTrackConfigId() const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return apvts.state.getProperty ("trackConfig").toString();
}

void VantrelProcessor::setTrackConfigId (const juce::String& id)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    apvts.state.setProperty ("trackConfig", id, nullptr);
}

bool VantrelProcessor::hasStateProperty (const juce::Identifier& property) const
{
    const std::lock_guard<std::mutex> guard (stateLock);
    return apvts.state.hasProperty (property);
}

juce::String VantrelProcessor::trimmedName() const
{
    // The trim works on the returned copy; the stored name keeps its spaces.
    return getInstanceName().trim();
}
