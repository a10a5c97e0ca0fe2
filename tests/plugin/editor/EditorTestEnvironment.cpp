// The test thread is the message thread; the flavour's driver bundle is loaded into the simulated
// audio server so that named devices really come and go. The fonts come from one folder unless
// the environment names another (a test run with a folder without fonts checks that the window
// still draws).

#include "EditorTestSupport.h"

#include <platform/AudioServer.h>

namespace
{
struct EditorTestEnvironment : ::testing::Environment
{
    void SetUp() override
    {
        WindowPicture::useFontFolder();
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

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment (new EditorTestEnvironment);
} // namespace
