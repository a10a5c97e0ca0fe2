#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <memory>

// Bridges start a juce::Timer, which needs a message manager. It lives on the test thread and is
// never pumped, so a bridge ticks only when a test calls housekeeping().
struct JuceTestEnvironment : ::testing::Environment
{
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

static ::testing::Environment* const juceTestEnvironment = ::testing::AddGlobalTestEnvironment (new JuceTestEnvironment);
