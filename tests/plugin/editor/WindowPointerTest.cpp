// Pointer handling and the route menu through the window: hover, cursor and repaints, clicks
// on boxes and on the routing panel, and the menu's result handler.

#include "MenuSnapshot.h"
#include "WindowFixture.h"
#include "editor/RouteMenu.h"
#include "processor/RoutingSetting.h"

#include <limits>

namespace
{
constexpr int straight = RoutingSetting::straight;

// Counts the window's repaint requests: the framework hands every repaint of a component with a
// cached image to that image first.
struct RepaintCounter : juce::CachedComponentImage
{
    int repaints = 0;
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++repaints; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++repaints; return true; }
    void releaseResources() override {}
};

struct HostListener : juce::AudioProcessorListener
{
    int stateChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged && ! details.parameterInfoChanged && ! details.programChanged
            && ! details.latencyChanged)
            ++stateChanges;
    }
};

// 40 x 20 boxes every 44 px from x 30 at y 280, inside a routing panel, as paint records them.
struct WindowPointer : WindowFixture
{
    RepaintCounter* counter = new RepaintCounter;

    WindowPointer()
    {
        for (int i = 0; i < 16; ++i)
            window->columnCells[(size_t) i] = { 30.0f + 44.0f * (float) i, 280.0f, 40.0f, 20.0f };
        window->meterPanelBounds = { 16, 130, 478, 176 };
        setChannels (4);
        window->setVisible (true);
        window->setCachedComponentImage (counter); // owned by the window from here on
    }

    bool pointingHand() const { return window->getMouseCursor() == juce::MouseCursor::PointingHandCursor; }
};

TEST_F (WindowPointer, HoverHighlightCursorAndOneRepaintPerChangeOfBox)
{
    struct Step
    {
        float x, y;
        int hover;
        int repaints; // since the previous step
    };
    const Step steps[] = {
        { 10.0f, 10.0f, -1, 0 },     // header: nothing
        { 30.0f, 280.0f, 0, 1 },     // left and top edges are inside
        { 69.5f, 299.5f, 0, 0 },     // within the same box: nothing
        { 70.0f, 285.0f, -1, 1 },    // right edge is outside (the gap between boxes)
        { 130.0f, 290.0f, 2, 1 },    // box 2
        { 170.0f, 290.0f, 3, 1 },    // straight on to box 3: one repaint
        { 170.0f, 300.0f, -1, 1 },   // bottom edge is outside
        { 210.0f, 285.0f, -1, 0 },   // box 4 is beyond the track's 4 columns
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (testing::Message() << s.x << ", " << s.y);
        counter->repaints = 0;
        window->mouseMove (mouseAt (s.x, s.y));
        EXPECT_EQ (window->hoverColumn, s.hover);
        EXPECT_EQ (counter->repaints, s.repaints);
        EXPECT_EQ (pointingHand(), s.hover >= 0);
    }

    window->mouseMove (mouseAt (35.0f, 285.0f));
    counter->repaints = 0;
    window->mouseExit (mouseAt (-1.0f, 285.0f));
    EXPECT_EQ (window->hoverColumn, -1);
    EXPECT_FALSE (pointingHand());
    EXPECT_EQ (counter->repaints, 1);

    window->mouseExit (mouseAt (-1.0f, 285.0f));
    EXPECT_EQ (counter->repaints, 1) << "leaving again changes nothing";
}

TEST_F (WindowPointer, SixteenColumnsAllRespondAndNoneBeyond)
{
    setChannels (16);
    window->mouseMove (mouseAt (30.0f + 44.0f * 15.0f + 1.0f, 281.0f));
    EXPECT_EQ (window->hoverColumn, 15);

    setChannels (0);
    window->mouseMove (mouseAt (31.0f, 281.0f));
    EXPECT_EQ (window->hoverColumn, -1);
}

TEST_F (WindowPointer, ClickInTheRoutingPanelClearsClipIndicators)
{
    struct Case
    {
        float x, y;
        bool clears;
    };
    const Case cases[] = {
        { 200.0f, 200.0f, true }, // routing panel, no box
        { 16.0f, 130.0f, true },  // its top-left corner
        { 493.9f, 305.9f, true }, // its last pixel
        { 494.0f, 200.0f, false }, // right edge is outside
        { 200.0f, 100.0f, false }, // status panel
        { 200.0f, 20.0f, false },  // header
        { 35.0f, 285.0f, false },  // a box: opens its menu (none without a display), clears nothing
    };

    for (const auto& c : cases)
    {
        window->meterClip.fill (true);
        window->mouseDown (mouseAt (c.x, c.y));
        for (bool clip : window->meterClip)
            EXPECT_EQ (clip, ! c.clears) << c.x << ", " << c.y;
    }
}

TEST_F (WindowPointer, ClickOnABoxWithoutADisplayOpensNothingAndWritesNothing)
{
    ASSERT_EQ (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "runs headless";

    processor.routeSetting[1].store (RoutingSetting::off); // Send: no menu; Return: a menu
    for (float x : { 35.0f, 79.0f, 123.0f })
        window->mouseDown (mouseAt (x, 285.0f));

    EXPECT_EQ (processor.routeSetting[0].load(), straight);
    EXPECT_EQ (processor.routeSetting[1].load(), RoutingSetting::off);
    for (auto& s : processor.sourceSetting)
        EXPECT_EQ (s.load(), straight);
}

//==============================================================================
TEST_F (WindowPointer, MenuContextComesFromTheWindowAndItsBridge)
{
    processor.sourceSetting[2].store (1);
    processor.routeSetting[2].store (kReturn ? 6 : 9);
    auto c = RouteMenu::contextOf (*window, 2);
    EXPECT_EQ (c.column, 2);
    EXPECT_EQ (c.channels, 4);
    EXPECT_EQ (c.routeSetting, kReturn ? 6 : 9);
    EXPECT_EQ (c.boxChannel, kReturn ? 6 : 1) << "the column's own meaning in each flavour";
    EXPECT_EQ (c.deviceName, Flavour::kPluginName);
    EXPECT_FALSE (c.named);
    EXPECT_TRUE (c.customRouting);

    nameInstance ("fx");
    bridge()->channelsNeeded.store (2);
    c = RouteMenu::contextOf (*window, 0);
    EXPECT_TRUE (c.named);
    EXPECT_EQ (c.deviceName, juce::String (Flavour::kPluginName) + " (fx)");
    EXPECT_EQ (c.channelsNeeded, 2);

    const auto menu = snapshot (*RouteMenu::build (c));
    if (kReturn)
    {
        EXPECT_EQ (menu.size(), 2u + 5u) << "two device channels on a two-channel named device";
    }
    else
    {
        for (const auto& e : menu)
            EXPECT_NE (e.kind, MenuEntry::submenu) << "a named bridge offers no other device channel";
    }
}

TEST_F (WindowPointer, ChoiceWritesTellsTheHostAndIsDroppedOnceTheWindowIsGone)
{
    HostListener host;
    processor.addListener (&host);

    const juce::Component::SafePointer<VantrelEditor> safe (window.get());
    auto& written = kReturn ? processor.routeSetting[1] : processor.sourceSetting[1];

    VantrelEditor::applyRouteChoice (safe, 1, RouteMenu::dismissed);
    EXPECT_EQ (host.stateChanges, 0);

    // An id no menu has changes nothing and tells the host nothing.
    for (const int id : { std::numeric_limits<int>::min(), -1, 1, 199, std::numeric_limits<int>::max() })
    {
        VantrelEditor::applyRouteChoice (safe, 1, id);
        EXPECT_EQ (written.load(), straight) << id;
        EXPECT_EQ (host.stateChanges, 0) << id;
    }

    VantrelEditor::applyRouteChoice (safe, 1, RouteMenu::firstChannel + 3);
    EXPECT_EQ (written.load(), 3);
    EXPECT_EQ (host.stateChanges, 1);

    VantrelEditor::applyRouteChoice (safe, 1, RouteMenu::off);
    EXPECT_EQ (written.load(), RoutingSetting::off);
    EXPECT_EQ (host.stateChanges, 2);

    VantrelEditor::applyRouteChoice (safe, 1, RouteMenu::resetAll);
    EXPECT_EQ (written.load(), straight);
    EXPECT_EQ (host.stateChanges, 3);

    window.reset();
    EXPECT_EQ (safe.getComponent(), nullptr);
    VantrelEditor::applyRouteChoice (safe, 1, RouteMenu::firstChannel + 2);
    EXPECT_EQ (written.load(), straight) << "a choice after the window closed writes nothing";
    EXPECT_EQ (host.stateChanges, 3);

    processor.removeListener (&host);
}
} // namespace
