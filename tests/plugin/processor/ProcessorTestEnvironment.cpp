// The test thread is the message thread: the message manager is created on it, and the
// flavour's driver bundle is loaded into the simulated audio server, on the real clock.

#include "ProcessorTestSupport.h"

#include <platform/AudioServer.h>

namespace
{
struct ProcessorTestEnvironment : ::testing::Environment
{
    void SetUp() override
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_EQ (AudioServer_LoadDriverBundle (VANTREL_DRIVER_BUNDLE, nullptr), noErr);
    }

    void TearDown() override
    {
        AudioServer_StopAllIO();
        initialiser.reset();
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment (new ProcessorTestEnvironment);
} // namespace

