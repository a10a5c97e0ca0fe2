// The test thread is the message thread. No driver is loaded: the tests set the bridge's
// status and rate themselves, and nothing pumps the message loop, so no bridge tick or window
// timer runs behind a test's back. The tests run without a display, as a host without a
// screen would: the framework falls back to display :0 when DISPLAY is empty, so it is pointed
// at a display that cannot exist instead.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
struct WindowTickEnvironment : ::testing::Environment
{
    void SetUp() override
    {
        setenv ("DISPLAY", "unix:/nonexistent", 1);
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { initialiser.reset(); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment (new WindowTickEnvironment);
} // namespace
