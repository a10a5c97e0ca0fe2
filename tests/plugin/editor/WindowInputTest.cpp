// The window on a real (virtual) X display with real pointer and key input: route menus chosen
// with the keyboard, a window closed while its menu is open, the configuration box while its
// list is open, and the name field while the user types in it.

#include "XDisplay.h"
#include "editor/VantrelEditor.h"
#include "editor/VantrelUI.h"
#include "flavour/Flavour.h"
#include "plugin_host/WindowDisplay.h"
#include "processor/RoutingSetting.h"
#include "processor/VantrelProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace
{
constexpr bool kReturn = Flavour::kIsReturn;
constexpr int straight = RoutingSetting::straight;

struct WindowInputEnvironment : ::testing::Environment
{
    void SetUp() override
    {
        juce::String whyNot;
        ASSERT_TRUE (display.start (whyNot)) << whyNot.toStdString();
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE (WindowDisplay::setUp (true));
        ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);
    }

    void TearDown() override { initialiser.reset(); }

    XDisplay display;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment (new WindowInputEnvironment);

/** Runs the message loop in short slices until done() holds or about five seconds passed. */
bool pumpUntil (const std::function<bool()>& done)
{
    for (int slice = 0; slice < 500; ++slice)
    {
        if (done())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return done();
}

/** Runs xdotool with these blank-separated arguments. */
bool input (const juce::String& arguments)
{
    return XDisplay::xdotool (juce::StringArray::fromTokens (arguments, false));
}

/** The X window under the pointer, as the server sees it. */
juce::uint64 windowUnderPointer()
{
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { "xdotool", "getmouselocation", "--shell" }))
        return 0;

    const auto lines = juce::StringArray::fromLines (process.readAllProcessOutput());
    for (const auto& line : lines)
        if (line.startsWith ("WINDOW="))
            return (juce::uint64) line.fromFirstOccurrenceOf ("=", false, false).getLargeIntValue();
    return 0;
}

/** Runs the message loop for about this long. */
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool menuOpen()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
}

// A window on the display, as a host shows it.
struct WindowInput : ::testing::Test
{
    VantrelProcessor processor;
    std::unique_ptr<VantrelEditor> window;

    void SetUp() override
    {
        processor.numTrackChannels.store (2);
        window = std::make_unique<VantrelEditor> (processor);
        window->setTopLeftPosition (60, 60);
        window->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window->setVisible (true);
        // Drawn once on screen, which records the number boxes.
        ASSERT_TRUE (pumpUntil ([this] { return window->isShowing() && ! window->columnCells[1].isEmpty(); }));

        // The active window, as a host's plug-in window is when the user clicks in it: a menu
        // closes itself when the application is not in front.
        window->toFront (true);
        ASSERT_TRUE (pumpUntil ([this] {
            return juce::Process::isForegroundProcess() && window->getPeer() != nullptr && window->getPeer()->isFocused();
        }));
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        window.reset();
        pumpUntil ([] { return ! menuOpen(); });
    }

    juce::String screenPoint (juce::Rectangle<float> area) const
    {
        const auto p = window->localPointToGlobal (area.getCentre()).roundToInt();
        return juce::String (p.x) + " " + juce::String (p.y);
    }

    bool clickAt (juce::Rectangle<float> area) const
    {
        return input ("mousemove --sync " + screenPoint (area) + " click 1");
    }

    /** Clicks item `index` (counted from 0, the section header included) of the open menu:
        the pointer moves onto the item first, so the menu has highlighted it when the click
        comes, as with a person's hand. */
    static bool chooseMenuItem (int index)
    {
        auto* menu = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        if (menu == nullptr || index >= menu->getNumChildComponents())
            return false;

        auto* item = menu->getChildComponent (index);
        const auto picture = [item] { return item->createComponentSnapshot (item->getLocalBounds()); };
        const auto plain = picture();

        const auto p = item->getScreenBounds().getCentre();
        if (! input ("mousemove --sync " + juce::String (p.x) + " " + juce::String (p.y)))
            return false;

        // The server must see the pointer over the menu's own window (a click anywhere else
        // dismisses it), and the menu highlights the item under the pointer on a timer of its
        // own (a click before that dismisses it too): the item's pixels change once it is.
        const auto menuWindow = (juce::uint64) (juce::pointer_sized_uint) menu->getPeer()->getNativeHandle();
        const auto highlighted = [&] {
            const auto now = picture();
            for (int y = 0; y < now.getHeight(); ++y)
                for (int x = 0; x < now.getWidth(); ++x)
                    if (now.getPixelAt (x, y) != plain.getPixelAt (x, y))
                        return true;
            return false;
        };
        if (! pumpUntil ([&] { return windowUnderPointer() == menuWindow && highlighted(); }))
            return false;

        // The menu ignores a button released within 250 ms of its opening.
        pump (300);
        return input ("click 1");
    }

    juce::Image boxPicture (VantrelEditor& w, int column) const
    {
        return w.createComponentSnapshot (w.columnCells[(size_t) column].toNearestInt().expanded (2), false, 1.0f);
    }
};

TEST_F (WindowInput, ChoosingFromTheMenuRoutesTheColumnAndTheWindowShowsIt)
{
    auto& chosen = kReturn ? processor.routeSetting[0] : processor.sourceSetting[0];
    auto& other = kReturn ? processor.sourceSetting[0] : processor.routeSetting[0];

    // On a heavily loaded machine the menu now and then takes the click as a dismissal (its own
    // timing rules for a press and release), so the hand tries again, at most three times.
    for (int attempt = 0; attempt < 3 && chosen.load() == straight; ++attempt)
    {
        if (attempt > 0)
        {
            // A dismissed menu may leave another window in front; a menu opened then would
            // close itself at once.
            window->toFront (true);
            ASSERT_TRUE (pumpUntil ([this] { return window->getPeer()->isFocused(); }));
        }

        ASSERT_TRUE (clickAt (window->columnCells[0]));
        ASSERT_TRUE (pumpUntil (menuOpen)) << "clicking a number box opens its menu";

        // The second channel item: track channel 2 (Send), device channel 2 (Return).
        ASSERT_TRUE (chooseMenuItem (2));
        ASSERT_TRUE (pumpUntil ([] { return ! menuOpen(); }));

        // The choice reaches the window in a message after the menu has closed: only a click
        // the menu took as a dismissal leaves the column as it was after that.
        pumpUntil ([&chosen] { return chosen.load() != straight; });
    }

    EXPECT_EQ (chosen.load(), 1);
    EXPECT_EQ (other.load(), straight);
    EXPECT_EQ (processor.routeSetting[1].load(), straight);
    EXPECT_EQ (processor.sourceSetting[1].load(), straight);

    // The box now looks as it does in a window whose column was set to that routing directly:
    // number 2 and the full accent outline of a custom column.
    VantrelProcessor referenceProcessor;
    referenceProcessor.numTrackChannels.store (2);
    (kReturn ? referenceProcessor.routeSetting[0] : referenceProcessor.sourceSetting[0]).store (1);
    VantrelEditor reference (referenceProcessor);
    reference.hoverColumn = window->hoverColumn; // the pointer may rest on the box
    reference.createComponentSnapshot (reference.getLocalBounds()); // records its boxes
    ASSERT_EQ (reference.columnCells[0], window->columnCells[0]);

    window->repaint();
    const auto shown = boxPicture (*window, 0);
    const auto expected = boxPicture (reference, 0);
    int differing = 0;
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            differing += shown.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    // The box's top edge at its centre: the accent at full strength (anti-aliasing takes a
    // little), where a straight box shows the accent faded over its fill.
    const auto cell = window->columnCells[0];
    const auto edge = window->createComponentSnapshot ({ (int) cell.getCentreX(), (int) cell.getY(), 1, 1 }).getPixelAt (0, 0);
    const auto accent = VantrelUI::kPurple;
    EXPECT_LE (std::abs (edge.getRed() - accent.getRed()) + std::abs (edge.getGreen() - accent.getGreen())
                   + std::abs (edge.getBlue() - accent.getBlue()),
               12)
        << edge.toDisplayString (true);

    // And it differs from the straight box it replaced.
    chosen.store (straight);
    const auto straightBox = boxPicture (*window, 0);
    differing = 0;
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            differing += shown.getPixelAt (x, y) != straightBox.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 10);
}

TEST_F (WindowInput, ClosingTheWindowWithItsMenuOpenThenChoosingWritesNothing)
{
    ASSERT_TRUE (clickAt (window->columnCells[1]));
    ASSERT_TRUE (pumpUntil (menuOpen));

    window.reset(); // the host closes the plug-in's window
    pump (50);
    ASSERT_TRUE (menuOpen());

    ASSERT_TRUE (chooseMenuItem (1));
    ASSERT_TRUE (pumpUntil ([] { return ! menuOpen(); }));

    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (processor.routeSetting[i].load(), straight) << i;
        EXPECT_EQ (processor.sourceSetting[i].load(), straight) << i;
    }
}

TEST_F (WindowInput, HoverFollowsTheRealPointer)
{
    ASSERT_TRUE (input ("mousemove --sync " + screenPoint (window->columnCells[1])));
    ASSERT_TRUE (pumpUntil ([this] { return window->hoverColumn == 1; }));
    EXPECT_TRUE (window->getMouseCursor() == juce::MouseCursor::PointingHandCursor);

    ASSERT_TRUE (input ("mousemove --sync 1000 700"));
    ASSERT_TRUE (pumpUntil ([this] { return window->hoverColumn == -1; }));
    EXPECT_TRUE (window->getMouseCursor() == juce::MouseCursor::NormalCursor);
}

TEST_F (WindowInput, ConfigurationBoxKeepsSelectionAndTooltipWhileItsListIsOpen)
{
    processor.numTrackChannels.store (6);
    window->timerCallback();
    ASSERT_TRUE (pumpUntil ([this] { return window->trackConfigBox.isShowing(); }));
    window->trackConfigBox.setSelectedId (3, juce::sendNotificationSync); // 5.1 Film -> SMPTE
    window->timerCallback();
    const auto tooltip = window->trackConfigBox.getTooltip();
    ASSERT_TRUE (tooltip.contains ("L R C LFE Ls Rs. "));

    ASSERT_TRUE (clickAt (window->trackConfigBox.getBounds().toFloat()));
    ASSERT_TRUE (pumpUntil ([this] { return window->trackConfigBox.isPopupActive(); }));

    // A routing change elsewhere while the list is open.
    (kReturn ? processor.routeSetting[4] : processor.sourceSetting[4]).store (0);
    window->timerCallback();
    EXPECT_EQ (window->trackConfigBox.getSelectedId(), 3);
    EXPECT_EQ (window->trackConfigBox.getTooltip(), tooltip);

    ASSERT_TRUE (input ("key Escape"));
    ASSERT_TRUE (pumpUntil ([this] { return ! window->trackConfigBox.isPopupActive(); }));
    window->timerCallback();
    EXPECT_EQ (window->trackConfigBox.getSelectedId(), 0) << "Custom once the list is closed";
    EXPECT_TRUE (window->trackConfigBox.getTooltip().startsWith ("Track input config: "));
}

TEST_F (WindowInput, NameFieldIsNotOverwrittenWhileTheUserTypes)
{
    ASSERT_TRUE (clickAt (window->nameEditor.getBounds().toFloat()));
    ASSERT_TRUE (pumpUntil ([this] { return window->nameEditor.hasKeyboardFocus (true); }));
    ASSERT_TRUE (input ("type --delay 30 abc"));
    ASSERT_TRUE (pumpUntil ([this] { return window->nameEditor.getText() == "abc"; }));

    processor.setInstanceName ("Restored"); // a state restored meanwhile
    window->timerCallback();
    EXPECT_EQ (window->nameEditor.getText(), "abc");

    ASSERT_TRUE (input ("key Escape")); // discards the edit and gives up focus
    ASSERT_TRUE (pumpUntil ([this] { return ! window->nameEditor.hasKeyboardFocus (true); }));
    window->timerCallback();
    EXPECT_EQ (window->nameEditor.getText(), "Restored");
}
} // namespace
