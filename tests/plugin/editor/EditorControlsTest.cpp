// The window's controls: construction, the name field's commit rules and input rule, and the
// configuration box applying a configuration.

#include "EditorTestSupport.h"

#include "processor/RoutingSetting.h"
#include "processor/TrackConfig.h"

#include <optional>
#include <string>
#include <vector>

namespace
{
// Counts what reaches the host and the state tree.
struct Observer : juce::AudioProcessorListener,
                  juce::ValueTree::Listener
{
    // The constructor registers with both the processor and its state tree. Only writes made after
    // an Observer exists are counted, so each test creates it after its setup. In each test it is
    // declared after the window, so it is destroyed, and unregistered, first.
    explicit Observer (VantrelProcessor& p) : processor (p)
    {
        processor.addListener (this);
        processor.apvts.state.addListener (this);
    }

    ~Observer() override
    {
        processor.apvts.state.removeListener (this);
        processor.removeListener (this);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    // Only change notices flagged as non-parameter state count, so a parameter move such as mute
    // never adds to stateNotifications. "One write" therefore means exactly one such announcement
    // to the host.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        stateNotifications += details.nonParameterStateChanged ? 1 : 0;
    }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
    {
        // Property writes are counted by identifier, and every other property is ignored. A
        // ValueTree property set to the value it already holds sends no callback, so these counts
        // reflect actual changes.
        nameWrites += property == juce::Identifier ("name") ? 1 : 0;
        configWrites += property == juce::Identifier ("trackConfig") ? 1 : 0;
    }

    VantrelProcessor& processor;
    int stateNotifications = 0;
    int nameWrites = 0;
    int configWrites = 0;
};

// Selecting everything first makes the insert replace the whole field, as a paste over a selection
// would. The text still passes through the field's input rule, which the length and character
// cases rely on.
void typeInto (juce::TextEditor& field, const juce::String& text)
{
    field.selectAll();
    field.insertTextAtCaret (text);
}

// This turns the flavour's name into a juce::String so the tooltip expectation can be built by
// concatenation.
juce::String pluginName() { return Flavour::kPluginName; }
} // namespace

//==============================================================================
TEST (EditorWindow, OpensWithItsControlsSizeAndTexts)
{
    OpenWindow w (2);
    auto& e = w.editor();

    // The fixed 510 x 314 size matches the window rectangle the layout tests compute from.
    EXPECT_EQ (e.getWidth(), 510);
    EXPECT_EQ (e.getHeight(), 314);
    EXPECT_TRUE (w.processor().hasEditor());
    EXPECT_EQ (w.processor().getActiveEditor(), &e);

    // The ASSERT stops the test here, so the index lookups below stay in range. It also pins the
    // children to this order: mute, name, box.
    ASSERT_EQ (e.getNumChildComponents(), 3);
    EXPECT_EQ (e.getChildComponent (0), &e.muteButton);
    EXPECT_EQ (e.getChildComponent (1), &e.nameEditor);
    EXPECT_EQ (e.getChildComponent (2), &e.trackConfigBox);

    EXPECT_EQ (e.muteButton.getButtonText(), "MUTE");
    EXPECT_TRUE (e.muteButton.getClickingTogglesState());
    EXPECT_EQ (e.muteButton.getTooltip(),
               Flavour::kIsReturn ? "Silence the audio coming back into Pro Tools"
                                  : "Stop sending to other apps (Pro Tools still plays normally)");
    EXPECT_EQ (e.nameEditor.getTooltip(), "Name this instance to give it its own device in other apps, e.g. \""
                                              + pluginName() + " (vocals)\". Leave empty to use \"" + pluginName()
                                              + "\".");

    EXPECT_EQ (e.nameEditor.getTextToShowWhenEmpty(), "Name");
    EXPECT_FALSE (e.nameEditor.isMultiLine());
    EXPECT_EQ (e.nameEditor.getFont().getHeight(), 15.0f);

    // Whether the box is visible follows the editor's configBoxShown flag rather than being fixed.
    EXPECT_EQ (e.trackConfigBox.isVisible(), e.configBoxShown);
    EXPECT_EQ (e.trackConfigBox.getTextWhenNothingSelected(), "Custom");
    // The box draws with the editor's own smallBoxLook, which sets a 13-pt popup font and a 12-pt,
    // non-bold box font.
    EXPECT_EQ (&e.trackConfigBox.getLookAndFeel(), &e.smallBoxLook);
    EXPECT_EQ (e.smallBoxLook.getPopupMenuFont().getHeight(), 13.0f);
    EXPECT_EQ (e.smallBoxLook.getComboBoxFont (e.trackConfigBox).getHeight(), 12.0f);
    EXPECT_FALSE (e.smallBoxLook.getComboBoxFont (e.trackConfigBox).isBold());
}

TEST (EditorWindow, MuteButtonAndParameterFollowEachOther)
{
    OpenWindow w (2);
    auto& e = w.editor();

    // A synchronous notification updates the parameter before the check. A value above 0.5 reads
    // as on.
    e.muteButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_GT (w.processor().muteValue->load(), 0.5f);

    // Going the other way, from parameter to button, is not immediate, so the check below waits
    // with pumpUntil instead of reading the button at once.
    w.processor().apvts.getParameter ("mute")->setValueNotifyingHost (0.0f);
    EXPECT_TRUE (pumpUntil ([&] { return ! e.muteButton.getToggleState(); }));
}

//==============================================================================
// The field shows the stored name; an edit ends with Return, Escape, loss of focus or the window
// closing. Only a trimmed name that differs from the stored one is written, re-attached and
// announced to the host.
TEST (EditorNameField, CommitRules)
{
    // These are the four ways an edit can end. escapeThenFocusLost checks that Escape puts the
    // stored text back, and that the focus loss which follows commits nothing beyond that.
    enum class End { returnKey, escapeThenFocusLost, focusLost, closeWindow };

    struct Case
    {
        const char* what;
        const char* stored;
        std::optional<const char*> typed; // nullopt: the field is left as it opened
        End end;
        const char* expectStored;
        bool expectWrite;
    };

    // Example: stored "vox" with "  vox  " typed trims to "vox", which equals the stored name, so
    // nothing is written. Stored "  vox " with nothing typed still trims to "vox" on close, so one
    // write happens.
    const Case cases[] {
        { "trimmed equal name changes nothing", "vox", "  vox  ", End::returnKey, "vox", false },
        { "new name stored trimmed", "", "  lead vox ", End::returnKey, "lead vox", true },
        { "focus lost commits like Return", "vox", "keys", End::focusLost, "keys", true },
        { "escape restores the stored name", "vox", "other", End::escapeThenFocusLost, "vox", false },
        { "closing stores an unconfirmed edit", "vox", " keys", End::closeWindow, "keys", true },
        { "clearing goes back to the default device", "vox", "", End::returnKey, "", true },
        { "blanks go back to the default device", "vox", "    ", End::returnKey, "", true },
        { "stored blanks are trimmed on close", "  vox ", std::nullopt, End::closeWindow, "vox", true },
        { "stored blanks are trimmed after escape", " vox", std::nullopt, End::escapeThenFocusLost, "vox", true },
        { "case matters", "vox", "Vox", End::returnKey, "Vox", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OpenWindow w (2);
        auto& p = w.processor();

        // A name restored with the window closed: reopen so the field starts from it.
        w.instance->closeEditor();
        p.setInstanceName (c.stored);
        p.rebindBridge();
        w.window = dynamic_cast<VantrelEditor*> (w.instance->openEditor());
        ASSERT_NE (w.window, nullptr);
        auto& field = w.window->nameEditor;
        EXPECT_EQ (field.getText(), c.stored);

        // The bridge in use before the edit is kept so it can be compared with the one in use
        // after the commit.
        const auto bridgeBefore = p.activeBridge.load();
        // Created only now, so the reopening above is not counted and only the commit's own writes
        // show.
        Observer observer (p);

        if (c.typed)
            typeInto (field, *c.typed);

        switch (c.end)
        {
            case End::returnKey:
                field.onReturnKey();
                break;
            case End::escapeThenFocusLost:
                field.onEscapeKey();
                EXPECT_EQ (field.getText(), c.stored);
                field.onFocusLost();
                break;
            case End::focusLost:
                field.onFocusLost();
                break;
            case End::closeWindow:
                w.instance->closeEditor();
                break;
        }

        EXPECT_EQ (p.getInstanceName(), c.expectStored);
        // A name write and a host notice come together, once each, and only when the case expects
        // a write.
        EXPECT_EQ (observer.nameWrites, c.expectWrite ? 1 : 0);
        EXPECT_EQ (observer.stateNotifications, c.expectWrite ? 1 : 0);

        // The instance is attached where its (trimmed) name says.
        const auto bridge = p.activeBridge.load();
        ASSERT_NE (bridge, nullptr);
        // The bridge always carries the trimmed name, including the empty name that means the
        // default device.
        EXPECT_EQ (bridge->name, juce::String (c.expectStored).trim());
        // The bridge must stay the same object when nothing was written, or when the write only
        // trimmed blanks off the stored name. Example: stored " vox" with Escape writes "vox", but
        // " vox" trimmed already is "vox", so the instance keeps its bridge.
        if (! c.expectWrite || juce::String (c.stored).trim() == c.expectStored)
        {
            EXPECT_EQ (bridge, bridgeBefore);
        }
    }
}

TEST (EditorNameField, KeepsThirtyTwoCharactersAndBlanksControlCharacters)
{
    OpenWindow w (2);
    auto& field = w.editor().nameEditor;

    // Worked numbers: "café – " is 7 characters, the é and the dash each counting as one. Adding
    // 25 x's reaches the 32-character limit.
    const struct
    {
        const char* what;
        juce::String pasted;
        juce::String kept;
    } cases[] {
        { "a long paste keeps its first 32", juce::String ("abcdefghijklmnopqrstuvwxyz0123456789XYZ"),
          juce::String ("abcdefghijklmnopqrstuvwxyz012345") },
        { "exactly 32 fit", juce::String::repeatedString ("n", 32), juce::String::repeatedString ("n", 32) },
        { "tab, newline, C0 and DEL become blanks", juce::String ("a\tb\nc") + juce::String::charToString (0x01) + "d"
                                                        + juce::String::charToString (0x7f) + "e",
          juce::String ("a b c d e") },
        { "non-ASCII counts as characters", juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x80\x93 ") + juce::String::repeatedString ("x", 40),
          juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x80\x93 ") + juce::String::repeatedString ("x", 25) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        typeInto (field, c.pasted);
        EXPECT_EQ (field.getText(), c.kept);
        // Committing stores the field's text trimmed. None of these kept texts have outer blanks,
        // so the stored name equals the kept text.
        field.onReturnKey();
        EXPECT_EQ (w.processor().getInstanceName(), c.kept.trim());
    }

    // Typing at the end of a full field adds nothing.
    typeInto (field, juce::String::repeatedString ("m", 32));
    // With 32 characters already in the field and the caret at the end, the inserted "z" is
    // refused rather than pushing out another character.
    field.moveCaretToEnd();
    field.insertTextAtCaret ("z");
    EXPECT_EQ (field.getText(), juce::String::repeatedString ("m", 32));
}

//==============================================================================
// Whatever is typed or pasted, the name in use holds only characters a saved state can carry,
// so the project's next load brings back the name and everything saved with it.
TEST (EditorNameField, HostileNamesAreCleanedAndTheStateStillRestoresInFull)
{
    using Keys = std::vector<juce::juce_wchar>;
    // This builds a juce::String from UTF-8 source bytes, for expected texts containing non-ASCII
    // characters.
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };

    struct Case
    {
        const char* what;
        Keys keys;         // typed key by key, and pasted as one text
        std::string bytes; // pasted as these bytes (when there are no keys): what a clipboard may hold
        juce::String kept; // what the field holds afterwards
    };

    // The limit case is 30 n's, then U+FFFF, then two z's: 33 keys. U+FFFF becomes a blank, so the
    // 32-character cut falls after the first z. This shows the limit counts characters after
    // cleaning.
    Keys limit (30, 'n');
    limit.insert (limit.end(), { 0xffff, 'z', 'z' });

    // In these cases, non-characters, lone surrogates, code points above U+10FFFF and DEL each
    // become a blank. U+FFFD and combining marks are kept as ordinary characters.
    const Case cases[] {
        { "U+FFFF between letters", { 'v', 0xffff, 'x' }, {}, "v x" },
        { "U+FFFE between letters", { 'v', 0xfffe, 'x' }, {}, "v x" },
        { "lone surrogates", { 'a', 0xd800, 'b', 0xdfff }, {}, "a b " },
        { "above U+10FFFF", { 'x', 0x110000, 'y' }, {}, "x y" },
        { "DEL", { 'a', 0x7f, 'b' }, {}, "a b" },
        { "ordinary characters stay",
          { 'c', 'a', 'f', 0xe9, ' ', 0x58f0, 0x97f3, ' ', 0x1f3a4, ' ', 0x5e9, 0x5dc, 0x5d5, 0x5dd, ' ', 'e', 0x301, 0xfffd },
          {}, utf8 ("caf\xc3\xa9 \xe5\xa3\xb0\xe9\x9f\xb3 \xf0\x9f\x8e\xa4 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d e\xcc\x81\xef\xbf\xbd") },
        { "the limit counts what remains", limit, {}, juce::String::repeatedString ("n", 30) + " z" },
        { "Latin-1 and an encoded surrogate", {}, "caf\xe9 \xed\xa0\x80 ok", utf8 ("caf\xef\xbf\xbd   ok") },
        { "four bytes above U+10FFFF", {}, "x\xf4\x90\x80\x80y", "x y" },
        { "U+FFFE in UTF-8", {}, "k\xef\xbf\xbez", "k z" },
        { "a stray continuation byte and a cut sequence", {}, "a\x80" "b\xc3", utf8 ("a\xef\xbf\xbd" "b\xef\xbf\xbd") },
    };

    for (const auto& c : cases)
    {
        for (const bool typed : { true, false })
        {
            // Byte-only cases have no keys, so they run only as a paste.
            if (typed && c.keys.empty())
                continue;

            SCOPED_TRACE (juce::String (c.what) + (typed ? ", typed" : ", pasted"));
            OpenWindow w (2);
            auto& p = w.processor();
            auto& field = w.editor().nameEditor;

            // Settings that must come back with the name.
            p.routeSetting[0].store (5);
            p.sourceSetting[1].store (RoutingSetting::off);
            p.apvts.getParameter ("mute")->setValueNotifyingHost (1.0f);

            field.selectAll();
            if (typed)
            {
                for (const auto key : c.keys)
                    field.keyPressed (juce::KeyPress (0, juce::ModifierKeys(), key));
            }
            else
            {
                // The field's paste inserts the clipboard's text as the framework read it:
                // the bytes as they came.
                juce::String pasted;
                for (const auto key : c.keys)
                    pasted += juce::String::charToString (key);
                // With no keys, the bytes are read as UTF-8 by the framework, so the field
                // receives whatever that decoding produced.
                if (c.keys.empty())
                    pasted = juce::String (juce::CharPointer_UTF8 (c.bytes.c_str()));
                field.insertTextAtCaret (pasted);
            }

            EXPECT_EQ (field.getText(), c.kept);
            field.onReturnKey();
            // After the commit, the stored name and the active bridge's name both hold the trimmed
            // field text.
            EXPECT_EQ (p.getInstanceName(), c.kept.trim());
            EXPECT_EQ (p.activeBridge.load()->name, c.kept.trim());

            HeadlessInstance fresh;
            // A fresh instance restores the saved state. The name and every setting stored above
            // must come back with it.
            fresh.restoreState (w.instance->saveState());
            auto& restored = vantrel (fresh);
            EXPECT_EQ (restored.getInstanceName(), c.kept.trim());
            EXPECT_EQ (restored.routeSetting[0].load(), 5);
            EXPECT_EQ (restored.sourceSetting[1].load(), RoutingSetting::off);
            EXPECT_GT (restored.muteValue->load(), 0.5f);
        }
    }
}

//==============================================================================
// A pick in the box applies its configuration in full, whatever the routing was and even when
// "trackConfig" already names it.
TEST (EditorConfigBox, PickAppliesTheConfigurationInFull)
{
    const auto& all = TrackConfig::all();

    for (int index = 0; index < (int) all.size(); ++index)
    {
        for (const bool alreadyNamed : { false, true })
        {
            const auto& choice = all[(size_t) index];
            SCOPED_TRACE (juce::String (choice.id) + (alreadyNamed ? " (already named)" : ""));
            // A configuration with no channel count of its own is opened with four channels.
            OpenWindow w (choice.channels > 0 ? choice.channels : 4);
            auto& p = w.processor();
            auto& box = w.editor().trackConfigBox;

            // When trackConfig already names the choice, the pick must still rewrite the routing
            // rather than being skipped as a no-op.
            if (alreadyNamed)
                p.setTrackConfigId (choice.id);

            // Hand edits that the pick must overwrite.
            p.routeSetting[0].store (5);
            p.sourceSetting[1].store (RoutingSetting::off);
            // Slot 15 is included so edits in every part of the 16 slots have to be overwritten.
            p.routeSetting[15].store (RoutingSetting::off);

            box.clear (juce::dontSendNotification);
            // Each item id is its index plus one, keeping id 0 free for "nothing selected". For
            // example, configuration 2 gets id 3.
            for (int k = 0; k < (int) all.size(); ++k)
                box.addItem (juce::String::fromUTF8 (all[(size_t) k].label), k + 1);

            Observer observer (p);
            box.setSelectedId (index + 1, juce::sendNotificationSync);

            int32_t route[16], source[16];
            // configRouting gives the expected value for all 16 route and source slots, and every
            // one is compared.
            VantrelProcessor::configRouting (choice, route, source);
            for (int i = 0; i < 16; ++i)
            {
                EXPECT_EQ (p.routeSetting[i].load(), route[i]) << "route " << i;
                EXPECT_EQ (p.sourceSetting[i].load(), source[i]) << "source " << i;
            }
            EXPECT_EQ (p.getTrackConfigId(), choice.id);
            EXPECT_EQ (p.currentTrackConfig(), &choice);
            // Applying a configuration, routing and id together, reaches the host as exactly one
            // state notice.
            EXPECT_EQ (observer.stateNotifications, 1);
        }
    }
}

TEST (EditorConfigBox, NothingSelectedChangesNothing)
{
    OpenWindow w (6);
    auto& p = w.processor();
    auto& box = w.editor().trackConfigBox;

    box.clear (juce::dontSendNotification);
    box.addItem ("As it comes in", 1);
    box.addItem (juce::String::fromUTF8 ("5.1 Film \xe2\x86\x92 SMPTE"), 3);
    // The item id picks the configuration, not the item's position in the box: id 3 is the third
    // configuration, although it is only the box's second item here.
    box.setSelectedId (3, juce::sendNotificationSync);
    ASSERT_EQ (p.getTrackConfigId(), "film51ToSMPTE");

    p.routeSetting[4].store (9);
    Observer observer (p);
    // Id 0 clears the selection. That must leave the hand edit in slot 4, the stored id and the
    // host untouched.
    box.setSelectedId (0, juce::sendNotificationSync);

    EXPECT_EQ (p.routeSetting[4].load(), 9);
    EXPECT_EQ (p.getTrackConfigId(), "film51ToSMPTE");
    EXPECT_EQ (observer.stateNotifications, 0);
    EXPECT_EQ (observer.configWrites, 0);
}
