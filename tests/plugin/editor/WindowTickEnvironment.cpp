// The test thread is the message thread. No driver is loaded: the tests set the bridge's
// status and rate themselves, and nothing pumps the message loop, so no bridge tick or window
// timer runs behind a test's back.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
struct WindowTickEnvironment : ::testing::Environment
{
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment (new WindowTickEnvironment);
} // namespace
