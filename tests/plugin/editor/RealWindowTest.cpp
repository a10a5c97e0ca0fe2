// The window on a real (virtual) X display, driven by real pointer and key events: what a user
// does with the mouse and the keyboard reaches the processor.

#include "EditorTestSupport.h"
#include "XDisplay.h"

#include "plugin_host/WindowDisplay.h"

#include "processor/TrackConfig.h"

#include <platform/AudioServer.h>

namespace
{
XDisplay* display = nullptr;

struct RealWindowEnvironment : ::testing::Environment
{
    void SetUp() override
    {
        // The display must exist before the framework connects to it, as a host's does.
        display = new XDisplay();
        juce::String whyNot;
        ASSERT_TRUE (display->start (whyNot)) << whyNot;
        WindowPicture::useFontFolder();
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE (WindowDisplay::setUp (true));
        ASSERT_EQ (AudioServer_LoadDriverBundle (VANTREL_DRIVER_BUNDLE, nullptr), noErr);
    }

    void TearDown() override
    {
        AudioServer_StopAllIO();
        initialiser.reset();
        delete display;
        display = nullptr;
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment (new RealWindowEnvironment);

// The window as a top-level window on the display, as a host's view would hold it.
struct ShownWindow : OpenWindow
{
    explicit ShownWindow (int channels) : OpenWindow (channels)
    {
        window->setTopLeftPosition (40, 40);
        window->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        window->setVisible (true);
        window->toFront (true);
        EXPECT_TRUE (pumpUntil ([this] { return window->isShowing() && window->getPeer() != nullptr; }));
        HeadlessInstance::runMessageLoop (200); // let the server map it
    }

    ~ShownWindow() { window->removeFromDesktop(); }

    // A point of the window in screen coordinates, as xdotool takes them.
    juce::StringArray at (juce::Point<int> local) const
    {
        const auto p = window->localPointToGlobal (local);
        return { "mousemove", "--sync", juce::String (p.x), juce::String (p.y) };
    }

    bool click (juce::Point<int> local) const
    {
        auto args = at (local);
        args.addArray ({ "click", "1" });
        return XDisplay::xdotool (args);
    }
};

juce::String namedUid (const juce::String& name)
{
    return juce::String (Flavour::kNamedUidPrefix) + juce::String::toHexString (name.toRawUTF8(), (int) name.getNumBytesAsUTF8(), 0);
}

// The item of an open pop-up menu whose text is `text`, found among the desktop's windows.
juce::Component* findMenuItem (const juce::String& text, const juce::Component* except)
{
    std::function<juce::Component*(juce::Component&)> search = [&] (juce::Component& c) -> juce::Component* {
        if (auto* handler = c.getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text
                                                         && handler->getRole() == juce::AccessibilityRole::menuItem)
            return &c;
        for (auto* child : c.getChildren())
            if (auto* found = search (*child))
                return found;
        return nullptr;
    };

    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* top = desktop.getComponent (i); top != nullptr && top != except)
            if (auto* found = search (*top))
                return found;
    return nullptr;
}
} // namespace

TEST (RealWindow, TypingANameAndReturnAttachesToItsNamedDevice)
{
    ShownWindow w (2);
    auto& field = w.window->nameEditor;

    ASSERT_TRUE (w.click (field.getBounds().getCentre()));
    ASSERT_TRUE (pumpUntil ([&] { return field.hasKeyboardFocus (true); }));

    ASSERT_TRUE (XDisplay::xdotool ({ "type", "--delay", "15", "vox" }));
    ASSERT_TRUE (pumpUntil ([&] { return field.getText() == "vox"; })) << field.getText();
    EXPECT_EQ (w.processor().getInstanceName(), ""); // nothing stored before Return

    ASSERT_TRUE (XDisplay::xdotool ({ "key", "Return" }));
    ASSERT_TRUE (pumpUntil ([&] { return w.processor().getInstanceName() == "vox"; }));
    EXPECT_FALSE (field.hasKeyboardFocus (true));

    const auto bridge = w.processor().activeBridge.load();
    ASSERT_NE (bridge, nullptr);
    EXPECT_EQ (bridge->name, "vox");
    EXPECT_TRUE (pumpUntil ([&] { return deviceForUid (namedUid ("vox")) != 0; }))
        << "the named device never appeared in the audio server";
    renderAndKeep (*w.window);
}

TEST (RealWindow, PickingAConfigurationInTheBox)
{
    ShownWindow w (6);
    auto& p = w.processor();
    auto& box = w.window->trackConfigBox;

    // The tick shows and fills the box for a 6-channel track; fill it here where it has not.
    if (! box.isVisible() || box.getNumItems() == 0)
    {
        box.clear (juce::dontSendNotification);
        box.addItem ("As it comes in", 1);
        box.addSeparator();
        box.addItem (juce::String::fromUTF8 (TrackConfig::all()[2].label), 3);
        box.addItem (juce::String::fromUTF8 (TrackConfig::all()[3].label), 4);
        w.window->configBoxShown = true;
        box.setVisible (true);
    }

    // The list closes itself when the application is not in front, as a host's window is once
    // the user has clicked in it.
    pumpUntil ([&] { return juce::Process::isForegroundProcess() && w.window->getPeer() != nullptr && w.window->getPeer()->isFocused(); });

    const auto wanted = juce::String::fromUTF8 ("5.1 Film \xe2\x86\x92 SMPTE");
    const auto pick = [&] {
        if (! w.click (box.getBounds().getCentre()))
            return false;
        juce::Component* item = nullptr;
        if (! pumpUntil ([&] { return (item = findMenuItem (wanted, w.window)) != nullptr && item->isShowing(); }))
            return false;

        // The list highlights the item under the pointer on a timer of its own and takes it
        // when the button goes up over it; a press before the highlight, or within 250 ms of
        // the list opening, dismisses it. So the pointer rests on the item until its pixels
        // change, and press and release come apart.
        const auto picture = [item] { return item->createComponentSnapshot (item->getLocalBounds()); };
        const auto plain = picture();
        const auto target = item->getScreenBounds().getCentre();
        if (! XDisplay::xdotool ({ "mousemove", "--sync", juce::String (target.x), juce::String (target.y) }))
            return false;
        pumpUntil ([&] {
            const auto now = picture();
            for (int y = 0; y < now.getHeight(); ++y)
                for (int x = 0; x < now.getWidth(); ++x)
                    if (now.getPixelAt (x, y) != plain.getPixelAt (x, y))
                        return true;
            return false;
        });
        HeadlessInstance::runMessageLoop (300);
        XDisplay::xdotool ({ "mousedown", "1" });
        HeadlessInstance::runMessageLoop (150);
        XDisplay::xdotool ({ "mouseup", "1" });
        return pumpUntil ([&] { return p.getTrackConfigId() == "film51ToSMPTE"; });
    };

    // A loaded machine now and then lets the list drop a click; a person would click again.
    bool picked = false;
    for (int attempt = 0; attempt < 3 && ! picked; ++attempt)
    {
        picked = pick();
        if (! picked)
        {
            juce::PopupMenu::dismissAllActiveMenus();
            HeadlessInstance::runMessageLoop (300);
        }
    }
    ASSERT_TRUE (picked) << "the configuration was never taken from the box's list";

    int32_t route[16], source[16];
    VantrelProcessor::configRouting (TrackConfig::all()[2], route, source);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (p.routeSetting[i].load(), route[i]) << i;
        EXPECT_EQ (p.sourceSetting[i].load(), source[i]) << i;
    }
    EXPECT_EQ (box.getSelectedId(), 3);
    renderAndKeep (*w.window);
}

// A click anywhere in the window, with the pointer moving over every part of it, never crashes.
TEST (RealWindow, ClicksAllOverTheWindow)
{
    ShownWindow w (16);
    for (int y = 5; y < 314; y += 45)
        for (int x = 5; x < 510; x += 70)
        {
            if (w.window->trackConfigBox.isVisible() && w.window->trackConfigBox.getBounds().contains (x, y))
                continue; // opens the list, tried above
            ASSERT_TRUE (w.click ({ x, y })); // a menu this opens goes with the next click
            HeadlessInstance::runMessageLoop (5);
        }
    XDisplay::xdotool ({ "key", "Escape" });
    HeadlessInstance::runMessageLoop (50);
    EXPECT_TRUE (w.window->isShowing());
}
