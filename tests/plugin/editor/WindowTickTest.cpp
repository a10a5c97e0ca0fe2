// The window's tick on a real processor: what it reads from the bridge, the processor and the
// mute button, the configuration box, and the meters fed from the processor's peaks.

#include "MenuSnapshot.h"
#include "WindowFixture.h"
#include "editor/VantrelUI.h"
#include "processor/RoutingSetting.h"

namespace
{
// Reads the bytes as UTF-8, so the escaped multi-byte sequences in expected texts compare as the
// window's characters rather than as single bytes.
juce::String u8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

using WindowTick = WindowFixture;

// One bridge, stepped through four states in order: running and flowing, then with the fifo
// stopped and a column off, then muted while still running, then idle with mute still on.
TEST_F (WindowTick, StatusFollowsTheActiveBridgeMuteAndFifo)
{
    // The quoted device name follows kReturn, so each flavour's build checks its own name.
    const juce::String q = kReturn ? "\"Vantrel Return\"" : "\"Vantrel Send\"";
    const juce::String running = kReturn ? "Receiving from " : "Sending to ";

    // Eight track channels, so the channel range in the running text ends at 8.
    setChannels (8);
    // Stores a running status, a 44100 device rate and a flowing fifo, which the tick reports as
    // 44.1 kHz and green.
    setRunning (44100.0, true);
    tick();
    EXPECT_EQ (window->statusText, running + q + u8 ("  channels 1\xe2\x80\x93" "8"));
    EXPECT_EQ (window->statusDetail, "Device at 44.1 kHz");
    EXPECT_EQ (window->statusColour, VantrelUI::kGreen);

    // Two changes before a single tick; the expected text swaps the channel range for the
    // custom-routing note and the colour falls to amber.
    processor.client.fifo.flowing.store (false);
    processor.routeSetting[3].store (RoutingSetting::off);
    tick();
    EXPECT_EQ (window->statusText, running + q + "  (custom routing)");
    EXPECT_EQ (window->statusColour, VantrelUI::kAmber);

    // The mute button (kept equal to parameter "mute") decides while running, and only then.
    window->muteButton.setToggleState (true, juce::sendNotificationSync);
    // The synchronous notification makes the button write the parameter at once, so this holds
    // before any tick runs.
    ASSERT_GT (processor.muteValue->load(), 0.5f);
    tick();
    EXPECT_EQ (window->statusText, kReturn ? "Muted: the audio from " + q + " is silenced"
                                           : "Muted: nothing is being sent to " + q);
    EXPECT_EQ (window->statusColour, VantrelUI::kRed);

    // Mute is still above 0.5 here, yet the idle status replaces the muted text.
    bridge()->status.store (BridgeStatus::idle);
    tick();
    EXPECT_EQ (window->statusText, "Not running");
    EXPECT_EQ (window->statusColour, VantrelUI::kDim);
}

TEST_F (WindowTick, NamedInstanceQuotesItsNamedDevice)
{
    // Renames and rebinds, so bridge() from here on returns the bridge named "Vocals", not the
    // default one.
    nameInstance ("Vocals");
    const auto named = bridge();
    ASSERT_EQ (named->name, "Vocals");

    named->status.store (BridgeStatus::notFound);
    tick();
    EXPECT_EQ (window->statusText, "Can't find the \"" + named->displayName() + "\" device");
    // Checked against literal text as well as displayName(), so a change in either the name format
    // or the window's quoting shows up.
    EXPECT_EQ (window->statusText, kReturn ? "Can't find the \"Vantrel Return (Vocals)\" device"
                                           : "Can't find the \"Vantrel Send (Vocals)\" device");
    EXPECT_EQ (window->statusDetail, u8 ("Creating it\xe2\x80\xa6 If this stays, run the Vantrel installer again."));
    EXPECT_EQ (window->statusColour, VantrelUI::kAmber);

    named->status.store (BridgeStatus::needsNewerDriver);
    tick();
    // Only the detail's ending is checked: the device it tells the user to use follows the
    // flavour.
    EXPECT_TRUE (window->statusDetail.endsWith (kReturn ? "use Vantrel Return." : "use Vantrel Send."));

    // Back to the default device.
    nameInstance ({});
    bridge()->status.store (BridgeStatus::notFound);
    tick();
    EXPECT_EQ (window->statusDetail, "Install Vantrel (it adds the device), then reopen this window.");
    EXPECT_EQ (window->statusColour, VantrelUI::kRed);
}

//==============================================================================
TEST_F (WindowTick, ConfigurationBoxItemsPerChannelCount)
{
    struct Case
    {
        int channels;
        std::vector<std::pair<int, const char*>> items; // id 0 = separator
    };
    const Case cases[] = {
        { 2, { { 1, "As it comes in" }, { 2, "Stereo" } } },
        { 6, { { 1, "As it comes in" }, { 0, "" }, { 3, "5.1 Film \xe2\x86\x92 SMPTE" }, { 4, "5.1 SMPTE \xe2\x86\x92 Film" } } },
        { 8, { { 1, "As it comes in" }, { 0, "" }, { 5, "7.1 Film \xe2\x86\x92 SMPTE" }, { 6, "7.1 SMPTE \xe2\x86\x92 Film" } } },
        { 12, { { 1, "As it comes in" }, { 0, "" }, { 7, "7.1.4 Film \xe2\x86\x92 SMPTE" }, { 8, "7.1.4 SMPTE \xe2\x86\x92 Film" } } },
    };

    // In this order, so 6 -> 8 rebuilds the list of the previous count.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channels);
        setChannels (c.channels);
        tick();
        EXPECT_TRUE (window->configBoxShown);
        EXPECT_TRUE (window->trackConfigBox.isVisible());
        // Equal to the current count after each step, so the tick rebuilt the list on every change
        // of count.
        EXPECT_EQ (window->choicesBuiltFor, c.channels);

        // snapshot flattens the root menu into entries with kind, id and text, compared here by
        // position.
        const auto entries = snapshot (*window->trackConfigBox.getRootMenu());
        ASSERT_EQ (entries.size(), c.items.size());
        for (size_t k = 0; k < entries.size(); ++k)
        {
            // Id 0 in the table marks a separator; its text is not compared.
            if (c.items[k].first == 0)
            {
                EXPECT_EQ (entries[k].kind, MenuEntry::separator);
                continue;
            }
            EXPECT_EQ (entries[k].id, c.items[k].first);
            EXPECT_EQ (entries[k].text, u8 (c.items[k].second));
        }

        // All straight: "As it comes in" is what the routing realises.
        EXPECT_EQ (window->trackConfigBox.getSelectedId(), 1);
    }
}

TEST_F (WindowTick, ConfigurationBoxHidesForOtherCountsAndKeepsItsItems)
{
    setChannels (6);
    tick();
    const auto shownBounds = window->trackConfigBox.getBounds();

    // None of these counts has a configuration list: the box hides but keeps its bounds and the
    // list built for 6.
    for (int n : { 4, 1, 16, 0 })
    {
        setChannels (n);
        tick();
        EXPECT_FALSE (window->configBoxShown) << n;
        EXPECT_FALSE (window->trackConfigBox.isVisible()) << n;
        EXPECT_EQ (window->trackConfigBox.getBounds(), shownBounds) << n;
        EXPECT_EQ (window->choicesBuiltFor, 6) << "hidden: no items built for " << n;
    }
    // Three, the non-separator entries of the six-channel list.
    EXPECT_EQ (window->trackConfigBox.getNumItems(), 3);

    // Back to six channels the box shows again with the same item count.
    setChannels (6);
    tick();
    EXPECT_TRUE (window->trackConfigBox.isVisible());
    EXPECT_EQ (window->trackConfigBox.getNumItems(), 3);
}

TEST_F (WindowTick, ConfigurationBoxSelectionAndTooltip)
{
    const auto general = u8 ("Track input config: As it comes in keeps the channels as they arrive (just numbered); the Film "
                             "to SMPTE and SMPTE to Film choices reorder them, e.g. a film-order (L C R Ls Rs LFE) track "
                             "sent in SMPTE order (L R C LFE Ls Rs). Change any number by hand and it says Custom.");
    // The tooltip's layout sentence opens differently in each flavour.
    const juce::String layoutStart = kReturn ? "The track gets " : "Sends ";

    setChannels (6);
    tick();
    EXPECT_EQ (window->trackConfigBox.getTooltip(), general) << "asIs has no layout";

    // The user picks 5.1 Film -> SMPTE.
    window->trackConfigBox.setSelectedId (3, juce::sendNotificationSync);
    // The synchronous selection writes the configuration id to the processor before any tick.
    ASSERT_EQ (processor.getTrackConfigId(), "film51ToSMPTE");
    tick();
    EXPECT_EQ (window->trackConfigBox.getSelectedId(), 3);
    EXPECT_EQ (window->trackConfigBox.getTooltip(), layoutStart + "L R C LFE Ls Rs. " + general);

    // A hand edit that no longer equals the configuration: nothing selected, shown as "Custom".
    auto& edited = kReturn ? processor.routeSetting[4] : processor.sourceSetting[4];
    // Column 4 set to 0 no longer matches the 5.1 reordering, so the routing equals no
    // configuration.
    edited.store (0);
    tick();
    EXPECT_EQ (window->trackConfigBox.getSelectedId(), 0);
    EXPECT_EQ (window->trackConfigBox.getText(), "");
    EXPECT_EQ (window->trackConfigBox.getTextWhenNothingSelected(), "Custom");
    EXPECT_EQ (window->trackConfigBox.getTooltip(), general);
    EXPECT_EQ (processor.getTrackConfigId(), "film51ToSMPTE") << "the tick changes no state";

    // Stereo on two channels has a layout too.
    for (auto& s : processor.routeSetting)
        s.store (RoutingSetting::straight);
    for (auto& s : processor.sourceSetting)
        s.store (RoutingSetting::straight);
    // Every column is straight before the id is set, so the routing matches "stereo" on two
    // channels and the tick selects id 2.
    processor.setTrackConfigId ("stereo");
    setChannels (2);
    tick();
    EXPECT_EQ (window->trackConfigBox.getSelectedId(), 2);
    EXPECT_EQ (window->trackConfigBox.getTooltip(), layoutStart + "L R. " + general);
}

TEST_F (WindowTick, NameFieldFollowsTheStoredName)
{
    processor.setInstanceName ("Drums");
    // One tick copies the processor's stored name into the field, which has no focus here.
    tick();
    EXPECT_EQ (window->nameEditor.getText(), "Drums");
}

//==============================================================================
TEST_F (WindowTick, MetersTakeEachPeakOnceAndKeepRunningBeyondTheChannelCount)
{
    setChannels (2);
    processor.peaks[0].store (0.5f);
    // Channel 23 lies beyond the two track channels, yet its peak still reaches its meter.
    processor.peaks[23].store (1.0f); // a channel the track no longer has
    tick();
    EXPECT_EQ (window->meterLevel[0], 0.5f);
    EXPECT_EQ (window->meterLevel[23], 1.0f);
    // A peak of 1.0 sets the channel's clip indicator.
    EXPECT_TRUE (window->meterClip[23]);
    for (auto& peak : processor.peaks)
        EXPECT_EQ (peak.load(), 0.0f) << "every peak is taken and its collection restarted";

    // No new peak: the level falls from 0.5 to 0.41 on this tick instead of holding or dropping to
    // zero.
    tick();
    EXPECT_FLOAT_EQ (window->meterLevel[0], 0.41f);

    // After 600 further ticks every level and hold of all 24 meters, channel 23 included, has
    // fallen below 1e-40.
    for (int k = 0; k < 600; ++k)
        tick();
    for (int k = 0; k < 24; ++k)
    {
        EXPECT_LT (window->meterLevel[(size_t) k], 1.0e-40f) << k;
        EXPECT_LT (window->meterHold[(size_t) k], 1.0e-40f) << k;
    }
    EXPECT_TRUE (window->meterClip[23]) << "only a click clears a clip indicator";
}
} // namespace

namespace
{
TEST_F (WindowTick, HidingTheBoxGivesTheMetersItsRowAtTheNextPaint)
{
    // The meter background of a routed column, just above where the meters start while the
    // box is shown: panel there with the box, meter without it.
    const juce::Colour meterBackground (0xff26262cu);

    setChannels (6);
    tick();
    auto picture = paintWindow();
    const int x = juce::roundToInt (window->columnCells[0].getCentreX());
    const int y = window->meterPanelBounds.getY() + 8 + 18 + 3; // inside the 10 px the box's row takes
    EXPECT_NE (picture.getPixelAt (x, y), meterBackground);

    // Four channels hide the configuration box, as the hiding test shows.
    setChannels (4);
    tick();
    picture = paintWindow();
    // Read again from the new paint, since the painted layout records the cells anew; y stays as
    // before.
    const int x4 = juce::roundToInt (window->columnCells[0].getCentreX());
    EXPECT_EQ (picture.getPixelAt (x4, y), meterBackground);
}

TEST_F (WindowTick, ClickInThePaintedRoutingPanelClearsClipsAndNowhereElse)
{
    setChannels (2);
    tick();
    // Painting records meterPanelBounds, so every click position below comes from the painted
    // layout rather than fixed numbers.
    paintWindow();
    const auto panel = window->meterPanelBounds;
    ASSERT_FALSE (panel.isEmpty());

    // 40 px above the panel's top, in the status panel.
    const juce::Point<float> statusPanel { 250.0f, (float) panel.getY() - 40.0f };
    const juce::Point<float> header { 250.0f, 20.0f };
    const juce::Point<float> inPanel { (float) panel.getX() + 5.0f, (float) panel.getCentreY() };

    // Clicks outside the panel leave the clip indicators set.
    for (auto p : { statusPanel, header })
    {
        window->meterClip.fill (true);
        window->mouseDown (mouseAt (p.x, p.y));
        EXPECT_TRUE (window->meterClip[0]) << p.toString();
    }

    // A point 5 px inside the panel's left edge at mid-height clears every indicator, not only
    // those of the two track channels.
    window->mouseDown (mouseAt (inPanel.x, inPanel.y));
    for (bool clip : window->meterClip)
        EXPECT_FALSE (clip);
}
} // namespace
