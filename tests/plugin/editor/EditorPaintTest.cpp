// Pixel probes on the window drawn off screen, at points the layout fixes. Each case keeps its
// picture under the build folder (pictures/<flavour>/).

#include "EditorTestSupport.h"

#include "flavour/FlavourWindow.h"
#include "processor/RoutingSetting.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using R = juce::Rectangle<int>;

const juce::Colour kMeterBack { 0xff26262c };
const juce::Colour kMeterOff { 0xff1a1a1f };
const juce::Colour kCellFill { 0xff222229 };
const juce::Colour kClipOff { 0xff2c2c33 };

// A window whose routing panel has no channel names and no box: meters from y 158 to 259.
void plainRoutingPanel (VantrelEditor& e)
{
    e.configBoxShown = false;
    e.trackConfigBox.setVisible (false);
    e.hoverColumn = -1;
    e.meterLevel.fill (0.0f);
    e.meterHold.fill (0.0f);
    e.meterClip.fill (false);
}

// Pixels in the area bright enough to be text over a dark background.
int brightPixels (const juce::Image& picture, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += picture.getPixelAt (x, y).getPerceivedBrightness() > 0.35f ? 1 : 0;
    return count;
}
} // namespace

TEST (EditorPaint, BackgroundPanelsTitleAndLogo)
{
    OpenWindow w (2);
    auto& e = w.editor();
    plainRoutingPanel (e);
    e.statusText = juce::String::fromUTF8 ("Sending to \"Vantrel\" \xe2\x80\x93 channels 1\xe2\x80\x93" "2");
    e.statusDetail = juce::String::fromUTF8 ("Creating it\xe2\x80\xa6 If this stays, run the installer again.");
    e.statusColour = VantrelUI::kGreen;
    const auto picture = renderAndKeep (e);

    EXPECT_TRUE (pixelIs (picture, 3, 3, VantrelUI::kBack));
    EXPECT_TRUE (pixelIs (picture, 505, 305, VantrelUI::kBack));
    EXPECT_TRUE (pixelIs (picture, 250, 47, VantrelUI::kBack)); // the gap between header and status

    // Panels, and their 1-px outlines on whole pixels.
    const auto outline = over (VantrelUI::kBack, VantrelUI::translucent (VantrelUI::kPurple, 0xcc));
    EXPECT_TRUE (pixelIs (picture, 490, 117, VantrelUI::kPanel));
    EXPECT_TRUE (pixelIs (picture, 250, 52, outline));
    EXPECT_TRUE (pixelIs (picture, 250, 121, outline));
    EXPECT_TRUE (pixelIs (picture, 14, 90, outline));
    EXPECT_TRUE (pixelIs (picture, 250, 132, outline));
    EXPECT_TRUE (pixelIs (picture, 495, 200, outline));
    EXPECT_TRUE (pixelIs (picture, 250, 133, VantrelUI::kPanel));
    EXPECT_TRUE (pixelIs (picture, 250, 51, VantrelUI::kBack));

    // Status dot and the two lines.
    EXPECT_TRUE (pixelIs (picture, 30, 70, VantrelUI::kGreen));
    EXPECT_GT (countNear (picture, { 44, 60, 440, 22 }, VantrelUI::kText), 20);
    EXPECT_GT (countNear (picture, { 26, 84, 458, 28 }, VantrelUI::kDim, 12), 10);

    // "Vantrel" in the accent colour, the flavour word in the text colour; "Return" reaches past
    // where "Send" ends, which is why its title area is wider.
    EXPECT_GT (countNear (picture, { 58, 14, 84, 28 }, VantrelUI::kPurple), 20);
    EXPECT_EQ (countNear (picture, { 58, 14, 84, 28 }, VantrelUI::kText, 12), 0);
    EXPECT_GT (countNear (picture, { 142, 14, 50, 28 }, VantrelUI::kText), 20);
    if (Flavour::kIsReturn)
        EXPECT_GT (countNear (picture, { 194, 14, 17, 28 }, VantrelUI::kText), 5);
    else
        EXPECT_EQ (countNear (picture, { 194, 14, 4, 28 }, VantrelUI::kText, 40), 0);

    // Logo: the flavour's own direction in the accent colour.
    const juce::Colour muted (0xff4a3a66);
    const auto upper = Flavour::kIsReturn ? muted : VantrelUI::kPurple;
    const auto lower = Flavour::kIsReturn ? VantrelUI::kPurple : muted;
    EXPECT_TRUE (pixelIs (picture, 30, 25, upper));
    EXPECT_TRUE (pixelIs (picture, 35, 31, lower));
    EXPECT_TRUE (pixelIs (picture, 30, 28, VantrelUI::kBack)); // between the arrows
}

// Green up to the -12 dB line, amber to -3 dB, red above; the clip mark above the meter.
TEST (EditorPaint, MeterSegmentsAndClipMark)
{
    OpenWindow w (2);
    auto& e = w.editor();
    plainRoutingPanel (e);
    e.meterLevel[0] = 0.5f;
    e.meterLevel[1] = 1.0f;
    e.meterClip[1] = true;
    const auto picture = renderAndKeep (e);

    // Column 1 of 2 is centred at x 245, column 2 at 289; the meter spans y 158 to 259.
    EXPECT_TRUE (pixelIs (picture, 245, 250, VantrelUI::kGreen));
    EXPECT_TRUE (pixelIs (picture, 245, 180, VantrelUI::kGreen));
    EXPECT_TRUE (pixelIs (picture, 245, 173, VantrelUI::kAmber));
    EXPECT_TRUE (pixelIs (picture, 245, 165, kMeterBack)); // 0.5 stops below -3 dB: no red
    EXPECT_TRUE (pixelIs (picture, 245, 153, kClipOff));

    EXPECT_TRUE (pixelIs (picture, 289, 250, VantrelUI::kGreen));
    EXPECT_TRUE (pixelIs (picture, 289, 170, VantrelUI::kAmber));
    EXPECT_TRUE (pixelIs (picture, 289, 161, VantrelUI::kRed));
    EXPECT_TRUE (pixelIs (picture, 289, 158, VantrelUI::kRed));
    EXPECT_TRUE (pixelIs (picture, 289, 153, VantrelUI::kRed));

    // No level at or below 0.001 draws a bar.
    e.meterLevel[0] = 0.001f;
    e.meterLevel[1] = 0.0f;
    const auto quiet = renderAndKeep (e, "quiet");
    EXPECT_TRUE (pixelIs (quiet, 245, 257, kMeterBack));
    EXPECT_TRUE (pixelIs (quiet, 289, 257, kMeterBack));
}

// A held level just above 0.001 draws the 2-px line half inside the meter bottom; exactly 0.001
// draws none.
TEST (EditorPaint, PeakHoldLineAtTheBottom)
{
    OpenWindow w (2);
    auto& e = w.editor();
    plainRoutingPanel (e);
    e.meterHold[0] = 0.0010001f;
    e.meterHold[1] = 0.001f;
    const auto picture = renderAndKeep (e);

    const auto line = VantrelUI::translucent (VantrelUI::kText, 0xe6);
    EXPECT_TRUE (pixelIs (picture, 245, 258, over (kMeterBack, line)));
    EXPECT_TRUE (pixelIs (picture, 245, 259, over (VantrelUI::kPanel, line), 4));
    EXPECT_TRUE (pixelIs (picture, 245, 256, kMeterBack));
    EXPECT_TRUE (pixelIs (picture, 289, 258, kMeterBack));
    EXPECT_TRUE (pixelIs (picture, 289, 259, VantrelUI::kPanel));
}

// A column whose channel is off: dark background, "off" in its box, and no bar, hold line or
// clip mark whatever its channel's level.
TEST (EditorPaint, OffColumn)
{
    OpenWindow w (2);
    auto& p = w.processor();
    auto& e = w.editor();
    plainRoutingPanel (e);
    p.routeSetting[1].store (RoutingSetting::off);
    e.meterLevel.fill (1.0f);
    e.meterHold.fill (1.0f);
    e.meterClip.fill (true);
    const auto picture = renderAndKeep (e);

    EXPECT_TRUE (pixelIs (picture, 289, 220, kMeterOff));
    EXPECT_TRUE (pixelIs (picture, 289, 160, kMeterOff));
    EXPECT_TRUE (pixelIs (picture, 289, 153, VantrelUI::kPanel));
    EXPECT_TRUE (pixelIs (picture, 245, 220, VantrelUI::kGreen)); // the routed neighbour still meters

    // Box text: a number in the text colour for a routed column, dim "off" for this one.
    const R cell0 (232, 276, 26, 14), cell1 (276, 276, 26, 14);
    EXPECT_GT (countNear (picture, cell0, VantrelUI::kText, 12), 0);
    EXPECT_EQ (countNear (picture, cell1, VantrelUI::kText, 40), 0);
    EXPECT_GT (brightPixels (picture, cell1), 5);

    // Its full accent outline: off counts as custom.
    EXPECT_TRUE (pixelIs (picture, 289, 274, VantrelUI::kPurple));

    // Send: a slot whose source is off shows the same (Return ignores source settings).
    p.routeSetting[1].store (RoutingSetting::straight);
    p.sourceSetting[1].store (RoutingSetting::off);
    const auto sourceOff = renderAndKeep (e, "source-off");
    EXPECT_TRUE (pixelIs (sourceOff, 289, 220, Flavour::kIsReturn ? VantrelUI::kGreen : kMeterOff));
}

// The number box's fill and outline by hover and custom routing.
TEST (EditorPaint, NumberBoxHoverAndOutline)
{
    const auto hoverFill = over (VantrelUI::kPanel, VantrelUI::translucent (VantrelUI::kPurple, 0x59));
    const struct
    {
        const char* what;
        bool hovered, custom;
        juce::Colour fill, outline;
    } cases[] {
        { "hovered-custom", true, true, hoverFill, VantrelUI::kPurple },
        { "hovered", true, false, hoverFill, over (hoverFill, VantrelUI::translucent (VantrelUI::kPurple, 0xe6)) },
        { "custom", false, true, kCellFill, VantrelUI::kPurple },
        { "plain", false, false, kCellFill, over (kCellFill, VantrelUI::translucent (VantrelUI::kPurple, 0x59)) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OpenWindow w (2);
        auto& e = w.editor();
        plainRoutingPanel (e);
        if (c.custom)
            w.processor().routeSetting[0].store (0); // its own channel, named explicitly
        e.hoverColumn = c.hovered ? 0 : -1;
        const auto picture = renderAndKeep (e, c.what);

        // Box 1 of 2 spans x 230 to 260, y 274 to 292.
        EXPECT_TRUE (pixelIs (picture, 233, 283, c.fill));
        EXPECT_TRUE (pixelIs (picture, 245, 274, c.outline, 3));
        EXPECT_TRUE (pixelIs (picture, 245, 291, c.outline, 3));
        EXPECT_TRUE (pixelIs (picture, 277, 283, kCellFill)); // box 2 is never hovered here
    }
}

// A configuration's channel names sit one per column from the left; columns past the last name
// have none, and custom routing removes the row.
TEST (EditorPaint, ChannelNamesOverTheFirstColumns)
{
    OpenWindow w (6);
    auto& p = w.processor();
    auto& e = w.editor();
    plainRoutingPanel (e);
    p.setTrackConfigId ("stereo");
    const auto picture = renderAndKeep (e);

    // Six columns centred from x 157, 44 px apart; the name row is y 248 to 261.
    const auto nameColour = VantrelUI::kPurple.brighter (0.3f);
    EXPECT_GT (countNear (picture, { 140, 248, 34, 13 }, nameColour, 12), 0);
    EXPECT_GT (countNear (picture, { 184, 248, 34, 13 }, nameColour, 12), 0);
    EXPECT_EQ (countNear (picture, { 228, 248, 200, 13 }, nameColour, 40), 0);
    EXPECT_TRUE (pixelIs (picture, 157, 240, kMeterBack)); // meters end above the names

    p.routeSetting[3].store (RoutingSetting::off);
    const auto custom = renderAndKeep (e, "custom");
    EXPECT_EQ (countNear (custom, { 140, 248, 300, 13 }, nameColour, 40), 0);
    EXPECT_TRUE (pixelIs (custom, 157, 250, kMeterBack)); // 13 px taller
}

// Without any font the window still draws everything but its texts (run with a font folder
// that holds none, too).
TEST (EditorFonts, WindowDrawsWhateverTheFonts)
{
    OpenWindow w (16);
    auto& e = w.editor();
    e.statusText = "Not running";
    e.statusDetail = "Starts when audio plays.";
    e.meterLevel.fill (0.7f);
    w.processor().setTrackConfigId ("asIs");
    e.nameEditor.setText ("name", false);
    const auto picture = renderAndKeep (e);

    EXPECT_TRUE (pixelIs (picture, 3, 3, VantrelUI::kBack));
    EXPECT_TRUE (pixelIs (picture, 490, 117, VantrelUI::kPanel));
    EXPECT_TRUE (pixelIs (picture, 30, 25, juce::Colour (FlavourWindow::kUpperArrowColour)));
    EXPECT_TRUE (pixelIs (picture, juce::roundToInt (e.columnCells[15].getCentreX()), 230, VantrelUI::kGreen));
}

// Pictures go into a folder that does not exist yet; side by side (test processes on a fresh
// build) several writers create it at the same moment, and each picture must be written all the
// same.
TEST (WindowPictureFile, WritersCreatingOneFolderAtOnceAllSucceed)
{
    const juce::Image picture (juce::Image::ARGB, 8, 8, true, juce::SoftwareImageType());
    const auto root = juce::File::createTempFile ("pictures");
    constexpr int kWriters = 8;

    for (int round = 0; round < 20; ++round)
    {
        const auto folder = root.getChildFile (juce::String (round)).getChildFile ("return");
        std::atomic<int> waiting { kWriters };
        std::atomic<int> written { 0 };
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w)
            writers.emplace_back ([&, w] {
                waiting.fetch_sub (1);
                while (waiting.load() > 0)
                    std::this_thread::yield();
                if (WindowPicture::writePng (picture, folder.getChildFile (juce::String (w) + ".png")))
                    written.fetch_add (1);
            });
        for (auto& t : writers)
            t.join();
        EXPECT_EQ (written.load(), kWriters) << "round " << round;
    }
    root.deleteRecursively();
}
