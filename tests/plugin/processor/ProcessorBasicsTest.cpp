// Buses, parameters and the state right after construction.

#include "ProcessorTestSupport.h"

#include "flavour/Flavour.h"

namespace
{
using Set = juce::AudioChannelSet;

// An empty optional leaves that side with no bus at all, which is not the same as a bus carrying a
// disabled set.
juce::AudioProcessor::BusesLayout layoutOf (std::optional<Set> in, std::optional<Set> out)
{
    juce::AudioProcessor::BusesLayout layout;
    if (in)
        layout.inputBuses.add (*in);
    if (out)
        layout.outputBuses.add (*out);
    return layout;
}
} // namespace

TEST (ProcessorBuses, AcceptsEqualLayoutsOfOneToSixteenChannelsOnly)
{
    HeadlessInstance instance;
    auto& processor = vantrel (instance);

    // 17 is one past the limit, so counts 1 to 16 must pass and 17 must be refused; the same set
    // on both sides gives the equal layout the rule asks for.
    for (int n = 1; n <= 17; ++n)
    {
        const auto set = Set::canonicalChannelSet (n);
        EXPECT_EQ (processor.isBusesLayoutSupported (layoutOf (set, set)), n <= 16) << n << " channels";
    }

    struct Case
    {
        const char* what;
        std::optional<Set> in, out;
    };
    // Each case breaks one part of the rule: equal counts, at least one channel, an input bus, any
    // bus at all, and equal channel types rather than just equal counts.
    const Case refused[] = {
        { "stereo in, mono out", Set::stereo(), Set::mono() },
        { "output with no channels", Set::disabled(), Set::disabled() },
        { "output bus but no input bus", std::nullopt, Set::stereo() },
        { "no buses", std::nullopt, std::nullopt },
        { "same count, other channel types", Set::quadraphonic(), Set::discreteChannels (4) },
    };
    for (const auto& c : refused)
        EXPECT_FALSE (processor.isBusesLayoutSupported (layoutOf (c.in, c.out))) << c.what;
}

TEST (ProcessorBuses, HostNegotiatesTheChannelCountThroughTheRule)
{
    HeadlessInstance instance;

    // setChannelCount reports whether the layout was accepted; the refused 17 leaves the accepted
    // 12 channels in place.
    EXPECT_TRUE (instance.setChannelCount (12));
    EXPECT_EQ (instance.getProcessor().getTotalNumOutputChannels(), 12);

    EXPECT_FALSE (instance.setChannelCount (17));
    EXPECT_EQ (instance.getProcessor().getTotalNumOutputChannels(), 12);
}

TEST (ProcessorParameters, FirstChannelThenMuteWithTheirAttributes)
{
    HeadlessInstance instance;
    const auto& params = instance.getProcessor().getParameters();
    // The casts below index by position, so both the count and the order matter.
    ASSERT_EQ (params.size(), 2);

    auto* first = dynamic_cast<juce::AudioParameterChoice*> (params[0]);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getParameterID(), "firstChannel");
    EXPECT_EQ (first->getVersionHint(), 1);
    EXPECT_EQ (first->getName (100), "First Channel");
    EXPECT_FALSE (first->isAutomatable());
    // The choice index maps to a 1-based channel, so index 0 reads as "1" right after
    // construction.
    EXPECT_EQ (first->choices.size(), 24);
    EXPECT_EQ (first->choices[0], "1");
    EXPECT_EQ (first->choices[23], "24");
    EXPECT_EQ (first->getIndex(), 0);
    EXPECT_EQ (first->getCurrentValueAsText(), "1");

    auto* mute = dynamic_cast<juce::AudioParameterBool*> (params[1]);
    ASSERT_NE (mute, nullptr);
    EXPECT_EQ (mute->getParameterID(), "mute");
    EXPECT_EQ (mute->getVersionHint(), 1);
    EXPECT_EQ (mute->getName (100), "Mute");
    EXPECT_TRUE (mute->isAutomatable());
    EXPECT_FALSE (mute->get());

    for (auto* p : params)
    {
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
    }
}

TEST (ProcessorConstruction, StartsUnpreparedOnTheDefaultBridgeWithStraightRouting)
{
    HeadlessInstance instance;
    auto& processor = vantrel (instance);

    EXPECT_EQ (instance.getProcessor().wrapperType, juce::AudioProcessor::wrapperType_AudioUnit);
    EXPECT_EQ (processor.activeBridge.load().get(), processor.mainBridge.operator->());
    EXPECT_EQ (processor.namedBridge, nullptr);
    EXPECT_EQ (processor.numTrackChannels.load(), 2);
    EXPECT_EQ (processor.hostSampleRate, 48000.0);
    EXPECT_FALSE (processor.prepared.load());
    // Construction alone registers nothing; the client joins a bridge's list only at prepare.
    EXPECT_EQ (registrations (*processor.mainBridge, processor.client), 0);
    EXPECT_FALSE (processor.hasStateProperty ("name"));
    EXPECT_FALSE (processor.hasStateProperty ("trackConfig"));

    // All 16 routing slots, one per channel the layout rule allows, start straight.
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (processor.routeSetting[i].load(), RoutingSetting::straight);
        EXPECT_EQ (processor.sourceSetting[i].load(), RoutingSetting::straight);
    }

    // The fixed answers.
    EXPECT_EQ (processor.getName(), Flavour::kPluginName);
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi() || processor.producesMidi() || processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // With one program, a request for program 3 is ignored and 0 stays current; names are empty
    // even for an out-of-range index.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (7), "");
}

TEST (ProcessorConstruction, InstancesShareOneDefaultBridgeWhileAnyExists)
{
    auto first = preparedInstance (2, 44100.0);
    auto second = std::make_unique<HeadlessInstance>();

    EXPECT_EQ (activeBridgeOf (*second), activeBridgeOf (*first));
    // The second instance sees 44100 only because it holds the same bridge object the first one
    // set hostRate on.
    EXPECT_EQ (activeBridgeOf (*second)->hostRate.load(), 44100.0); // marked by the first's attachment

    first.reset();
    second.reset();

    // The bridge went with the last instance: a new instance gets an unmarked one.
    HeadlessInstance third;
    // A rate of 0 shows a newly made bridge: the shared one was freed with the last instance
    // holding it.
    EXPECT_EQ (activeBridgeOf (third)->hostRate.load(), 0.0);
}
