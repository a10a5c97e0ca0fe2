// The saved state: its bytes, round trips, migration of older states, repairs and refusals.

#include "ProcessorTestSupport.h"

#include "flavour/Flavour.h"
#include "processor/StateXml.h"

#include <random>

namespace
{
// Routing value for "pass through": a fresh instance saves it as -2 (see the expected text below).
// padded() fills with it, and the fuzz test uses it as the lowest value any route or source entry
// may hold.
constexpr int32_t S = RoutingSetting::straight;

// Returns the bytes getStateInformation writes, so that tests can compare whole states byte for
// byte.
juce::MemoryBlock stateOf (HeadlessInstance& instance)
{
    juce::MemoryBlock state;
    instance.getProcessor().getStateInformation (state);
    return state;
}

// The framework's layout around an XML text, with an optional length field of our own.
juce::MemoryBlock wrap (const std::string& xml, std::optional<int32_t> lengthField = std::nullopt, bool terminate = true)
{
    juce::MemoryOutputStream out;
    // MemoryOutputStream writes ints little-endian, so the block starts with the bytes 0x56, 0x43,
    // 0x32, 0x21, as the fresh-save test checks.
    out.writeInt ((int) 0x21324356);
    const auto length = (int32_t) xml.size();
    // By default the length counts only the XML text, not the magic, the field itself or the
    // trailing zero. Tests pass 0, a negative value or 0x7fffffff here to reach the reader's
    // refusals and its cut-to-data path.
    out.writeInt (lengthField.value_or (length));
    out.write (xml.data(), xml.size());
    // With terminate false the data ends on the last text byte, so a reader that looks for the
    // zero must stop at the block's end instead.
    if (terminate)
        out.writeByte (0);
    return out.getMemoryBlock();
}

std::string documentWith (const std::string& attributes, int firstChannel = 0, const std::string& tag = "Vantrel")
{
    // Root element with the caller's attributes, firstChannel set as given and mute 0. Passing
    // another tag lets tests check the case-insensitive match and the refusal of a different name.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + tag + " " + attributes
           + "><PARAM id=\"firstChannel\" value=\"" + std::to_string (firstChannel) + "\"/>"
           + "<PARAM id=\"mute\" value=\"0\"/></" + tag + ">";
}

void restore (HeadlessInstance& instance, const juce::MemoryBlock& state)
{
    // The size is narrowed to int because setStateInformation takes an int length.
    instance.getProcessor().setStateInformation (state.getData(), (int) state.getSize());
}

std::vector<int32_t> settings (const std::atomic<int32_t> (&array)[16])
{
    // Copies the 16 atomics into a vector so EXPECT_EQ can compare and print a whole routing at
    // once.
    std::vector<int32_t> values;
    for (auto& v : array)
        values.push_back (v.load());
    return values;
}

std::vector<int32_t> padded (std::vector<int32_t> leading)
{
    // Pads to 16 entries with S. For example padded({ 5 }) is 5 followed by fifteen straight
    // entries, and padded({}) is all straight.
    leading.resize (16, S);
    return leading;
}
} // namespace

TEST (SavedState, AFreshInstanceSavesStraightRoutingInTheFrameworksLayout)
{
    HeadlessInstance instance;
    const auto state = stateOf (instance);
    const auto* bytes = static_cast<const uint8_t*> (state.getData());
    const auto size = state.getSize();

    // 8 header bytes plus the trailing zero, so more than 9 means there is at least one byte of
    // text.
    ASSERT_GT (size, 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length field equals size - 9: it excludes the 4-byte magic, the 4-byte field and the
    // zero byte.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    // The text starts after the 8-byte header, and the constructor reads up to the terminating
    // zero.
    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Vantrel "));
    // The whole document is written on one line, with no carriage return or line feed anywhere.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    const juce::String straight = "-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2";
    // A fresh instance writes only route and source, in that order. A name or track configuration
    // appears only once it has been set.
    ASSERT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getAttributeName (0), "route");
    EXPECT_EQ (xml->getAttributeValue (0), straight);
    EXPECT_EQ (xml->getAttributeName (1), "source");
    EXPECT_EQ (xml->getAttributeValue (1), straight);
    EXPECT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildByAttribute ("id", "firstChannel")->getDoubleAttribute ("value", -1.0), 0.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "mute")->getDoubleAttribute ("value", -1.0), 0.0);

    // The live tree is not changed by saving.
    EXPECT_FALSE (vantrel (instance).hasStateProperty ("route"));

    // The destination is replaced, not appended to.
    juce::MemoryBlock reused (1000, true);
    // A 1000-byte zero-filled destination comes back equal to the fresh state, so it was resized
    // to the state's length, not extended.
    instance.getProcessor().getStateInformation (reused);
    EXPECT_EQ (reused, state);
}

TEST (SavedState, ARoundTripCarriesNameConfigurationRoutingAndMute)
{
    HeadlessInstance original;
    auto& from = vantrel (original);
    from.setInstanceName ("choir");
    int32_t route[16], source[16];
    // Applies film51ToSMPTE as the window does. Entry 12 is then overridden with 20, so the
    // comparison below checks each entry, not just the configuration's pattern.
    VantrelProcessor::configRouting (*TrackConfig::find ("film51ToSMPTE"), route, source);
    for (int k = 0; k < 16; ++k)
    {
        from.routeSetting[k].exchange (route[k]);
        from.sourceSetting[k].exchange (source[k]);
    }
    from.setTrackConfigId ("film51ToSMPTE");
    from.routeSetting[12].store (20);
    from.apvts.getParameter ("mute")->setValueNotifyingHost (1.0f);

    // The target is prepared, so it already has a bridge. Restoring the name must move its client
    // to a bridge named "choir" and register it exactly once.
    auto restored = preparedInstance (2);
    restored->restoreState (original.saveState());
    auto& to = vantrel (*restored);

    EXPECT_EQ (to.getInstanceName(), "choir");
    EXPECT_EQ (to.getTrackConfigId(), "film51ToSMPTE");
    EXPECT_EQ (settings (to.routeSetting), settings (from.routeSetting));
    EXPECT_EQ (settings (to.sourceSetting), settings (from.sourceSetting));
    EXPECT_GT (to.muteValue->load(), 0.5f);

    auto bridge = activeBridgeOf (*restored);
    EXPECT_EQ (bridge->name, "choir");
    EXPECT_EQ (registrations (*bridge, to.client), 1);
}

TEST (SavedState, OlderStatesMigrateTheirFirstChannelIntoTheRouting)
{
    struct Case
    {
        const char* attributes;
        int firstChannel;
        std::vector<int32_t> route;
    };
    // Each case traces the migration of an older state. With firstChannel 4, entry k becomes 4 +
    // k. With 10, entries 14 and 15 would pass 23 and become -1. An explicit route wins: in
    // "3,-2,-1" the 3 and the -1 stay, and the straight entry 1 becomes 4 + 1 = 5. firstChannel 0
    // leaves everything straight.
    const Case cases[] = {
        { "", 4, { 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 } },
        { "", 10, { 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, -1, -1 } },
        { "route=\"3,-2,-1\"", 4, { 3, 5, -1, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 } },
        { "", 0, padded ({}) },
    };

    for (const auto& c : cases)
    {
        HeadlessInstance instance;
        restore (instance, wrap (documentWith (c.attributes, c.firstChannel)));
        auto& processor = vantrel (instance);

        EXPECT_EQ (settings (processor.routeSetting), c.route) << c.attributes << " first " << c.firstChannel;
        EXPECT_EQ (settings (processor.sourceSetting), padded ({}));
        // After migration the parameter reads 0, so the offset cannot be applied a second time on
        // the next save.
        EXPECT_EQ (processor.firstChannelValue->load(), 0.0f);
    }
}

TEST (SavedState, RoutingTokensAreRepairedNotRefused)
{
    struct Case
    {
        const char* attributes;
        std::vector<int32_t> route, source;
    };
    // Traced repairs: 99 clamps to the route maximum 23, -7 rises to S, and source 20 clamps to
    // 15. An empty token or "abc" reads as 0, " 7" and "+4" read as 7 and 4, an empty attribute
    // leaves everything straight, and tokens past the 16th are dropped.
    const Case cases[] = {
        { "route=\"3,-1,99,-7\" source=\"20\"", padded ({ 3, -1, 23, S }), padded ({ 15 }) },
        { "route=\"1,,2\"", padded ({ 1, 0, 2 }), padded ({}) },
        { "route=\"\" source=\"abc, 7,+4\"", padded ({}), padded ({ 0, 7, 4 }) },
        // Out of the 32-bit range: saturated, then clamped, never wrapped around.
        { "route=\"4294967295,-4294967295,99999999999999999999\"", padded ({ 23, S, 23 }), padded ({}) },
        { "route=\"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17\"", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, padded ({}) },
    };

    for (const auto& c : cases)
    {
        HeadlessInstance instance;
        restore (instance, wrap (documentWith (c.attributes)));
        EXPECT_EQ (settings (vantrel (instance).routeSetting), c.route) << c.attributes;
        EXPECT_EQ (settings (vantrel (instance).sourceSetting), c.source) << c.attributes;
    }
}

TEST (SavedState, ControlCharactersInARestoredNameBecomeSpaces)
{
    auto instance = preparedInstance (2);
    // Tab, carriage return and line feed each become one space, so the name is " lead  vox ". The
    // bridge then takes the trimmed "lead  vox".
    restore (*instance, wrap (documentWith ("name=\"&#9;lead&#13;&#10;vox&#9;\"")));

    EXPECT_EQ (vantrel (*instance).getInstanceName(), " lead  vox ");
    EXPECT_EQ (activeBridgeOf (*instance)->name, "lead  vox");
}

namespace
{
// The settings every case below must get back whole.
void configure (VantrelProcessor& p)
{
    p.setTrackConfigId ("film51ToSMPTE");
    // Entry 0 of route and entry 1 of source, set to off, are the only departures from straight.
    // Setting the configuration id alone does not rewrite the routing, as expectConfigured relies
    // on.
    p.routeSetting[0].store (5);
    p.sourceSetting[1].store (RoutingSetting::off);
    p.apvts.getParameter ("mute")->setValueNotifyingHost (1.0f);
}

void expectConfigured (VantrelProcessor& p)
{
    EXPECT_EQ (p.getTrackConfigId(), "film51ToSMPTE");
    EXPECT_EQ (settings (p.routeSetting), padded ({ 5 }));
    // The off value saved as -1 in the earlier build's source list comes back here as
    // RoutingSetting::off.
    EXPECT_EQ (settings (p.sourceSetting), padded ({ S, RoutingSetting::off }));
    EXPECT_EQ (p.muteValue->load(), 1.0f);
}

juce::String fromKeys (std::initializer_list<juce::juce_wchar> keys)
{
    // Builds a string from raw code points, including non-characters, a lone surrogate and a value
    // above U+10FFFF, which a string literal cannot carry.
    juce::String text;
    for (const auto key : keys)
        text += juce::String::charToString (key);
    return text;
}
} // namespace

// A name handed to the processor (the host library, the main job's --name) follows the same
// rule as a typed one: what the instance uses is what a fresh instance restores.
TEST (SavedState, NamesSetThroughTheProcessorAreCleanedAndRestoreInFull)
{
    // Each forbidden code point or control character becomes one space. For example x, U+110000,
    // y, U+FFFE, z gives "x y z". The last case is valid text that must come back unchanged.
    const std::pair<juce::String, juce::String> cases[] = {
        { fromKeys ({ 'v', 0xffff, 'x' }), "v x" },
        { fromKeys ({ 'a', 0xd800, 'b' }), "a b" },
        { fromKeys ({ 'x', 0x110000, 'y', 0xfffe, 'z' }), "x y z" },
        { fromKeys ({ 'a', 0x01, 'b', '\t', 'c' }), "a b c" },
        { juce::String (juce::CharPointer_UTF8 ("caf\xe9 \xed\xa0\x80 ok")), juce::String::fromUTF8 ("caf\xef\xbf\xbd   ok") },
        { juce::String::fromUTF8 ("\xe5\xa3\xb0 \xf0\x9f\x8e\xa4 \xd7\xa9 e\xcc\x81"), juce::String::fromUTF8 ("\xe5\xa3\xb0 \xf0\x9f\x8e\xa4 \xd7\xa9 e\xcc\x81") },
    };

    for (const auto& [given, used] : cases)
    {
        SCOPED_TRACE (used);
        auto instance = preparedInstance (2);
        auto& processor = vantrel (*instance);
        configure (processor);
        processor.setInstanceName (given);
        // Re-attaches under the cleaned name. The bridge's name is that name trimmed, while the
        // instance keeps the leading and trailing spaces.
        processor.rebindBridge();
        EXPECT_EQ (processor.getInstanceName(), used);
        EXPECT_EQ (activeBridgeOf (*instance)->name, used.trim());

        HeadlessInstance fresh;
        // An unprepared instance restoring the save gets exactly the cleaned name, so cleaning
        // happens before saving rather than only on restore.
        fresh.restoreState (instance->saveState());
        EXPECT_EQ (vantrel (fresh).getInstanceName(), used);
        expectConfigured (vantrel (fresh));
    }
}

// An earlier build saved such names as character references XML forbids ("&#65535;"); its
// states come back whole, with the name cleaned like any other.
TEST (SavedState, OlderStatesWithForbiddenCharactersInAValueRestoreInFull)
{
    // What an earlier build wrote: the framework's writer, given the name as it was.
    const auto writtenWith = [] (const juce::String& name, const char* other = nullptr) {
        juce::XmlElement root ("Vantrel");
        // setAttribute takes the name as it is, so the framework's writer emits the forbidden
        // characters as numeric references, as the earlier build did.
        root.setAttribute ("name", name);
        // A forbidden character in an attribute other than the name must be forgiven as well, and
        // it must not block the rest of the state.
        if (other != nullptr)
            root.setAttribute ("note", juce::String::fromUTF8 (other));
        root.setAttribute ("trackConfig", "film51ToSMPTE");
        root.setAttribute ("route", "5,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2");
        root.setAttribute ("source", "-2,-1,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2,-2");
        root.createNewChildElement ("PARAM")->setAttribute ("id", "firstChannel");
        root.getChildElement (0)->setAttribute ("value", 0.0);
        root.createNewChildElement ("PARAM")->setAttribute ("id", "mute");
        root.getChildElement (1)->setAttribute ("value", 1.0);
        juce::MemoryBlock state;
        // Produces the same magic, length and terminated text that getStateInformation writes.
        juce::AudioProcessor::copyXmlToBinary (root, state);
        return state;
    };
    const auto byHand = [] (const std::string& name) {
        // Written by hand, so references and raw bytes reach the state exactly as given. The short
        // route "5" and source "-2,-1" are padded to 16 entries by the reader.
        return wrap ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Vantrel name=\"" + name
                     + "\" trackConfig=\"film51ToSMPTE\" route=\"5\" source=\"-2,-1\"><PARAM id=\"firstChannel\" "
                       "value=\"0.0\"/><PARAM id=\"mute\" value=\"1.0\"/></Vantrel>");
    };

    const struct
    {
        const char* what;
        juce::MemoryBlock state;
        juce::String name;
    } cases[] = {
        { "U+FFFF", writtenWith (fromKeys ({ 'v', 0xffff, 'x' })), "v x" },
        { "U+FFFE", writtenWith (fromKeys ({ 'k', 0xfffe, 'z' })), "k z" },
        { "a surrogate", writtenWith (fromKeys ({ 'a', 0xd800, 'b' })), "a b" },
        { "above U+10FFFF", writtenWith (fromKeys ({ 'x', 0x110000, 'y' })), "x y" },
        { "a control character", writtenWith (fromKeys ({ 'a', 0x01, 'b' })), "a b" },
        { "in another attribute too", writtenWith ("ok", "n\xef\xbf\xbfote"), "ok" },
        { "hexadecimal references", byHand ("&#xFFFF;a&#xd800;b&#x110000;"), " a b " },
        { "the characters themselves", byHand ("v\xef\xbf\xbfx\x01y"), "v x y" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = preparedInstance (2);
        restore (*instance, c.state);
        auto& processor = vantrel (*instance);

        EXPECT_EQ (processor.getInstanceName(), c.name);
        // Every case is expected to restore the full configuration, not just the name, with the
        // bridge taking the trimmed name.
        EXPECT_EQ (activeBridgeOf (*instance)->name, c.name.trim());
        expectConfigured (processor);

        // Its own next save comes back whole in a fresh instance.
        HeadlessInstance fresh;
        fresh.restoreState (instance->saveState());
        EXPECT_EQ (vantrel (fresh).getInstanceName(), c.name);
        expectConfigured (vantrel (fresh));
    }
}

// A mute value the parameter cannot hold is clamped, and the instance saves the value it uses,
// whether it was muted before or not. The framework takes a parameter's value from any child
// element carrying its id, whatever the element's name, so such an element is saved the same way.
TEST (SavedState, AMuteValueOutOfRangeIsSavedAsTheValueInUse)
{
    // Values are clamped and land on an end: 2.0 gives 1, -3 gives 0, and 0.7 also gives 1.
    const std::pair<const char*, float> cases[] = { { "2.0", 1.0f }, { "-3", 0.0f }, { "0.7", 1.0f } };

    for (const auto& [written, used] : cases)
    {
        // "PARAp" checks that the framework matches the parameter by its id attribute alone, so a
        // misnamed element still sets mute and is saved back as a PARAM.
        for (const std::string element : { "PARAM", "PARAp" })
        {
            for (const bool mutedBefore : { false, true })
            {
                SCOPED_TRACE (std::string (written) + " in " + element + (mutedBefore ? ", muted before" : ", fresh"));
                HeadlessInstance instance;
                auto& processor = vantrel (instance);
                if (mutedBefore)
                {
                    processor.apvts.getParameter ("mute")->setValueNotifyingHost (1.0f);
                    // The returned state is discarded. The call runs only so the tree already
                    // holds 1, which lets the -3 case show that a restored 0 replaces it.
                    stateOf (instance); // the tree takes the value, as the framework's timer does
                }

                restore (instance, wrap ("<Vantrel><" + element + " id=\"mute\" value=\"" + written + "\"/></Vantrel>"));
                EXPECT_EQ (processor.muteValue->load(), used);

                const auto saved = stateOf (instance);
                auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
                ASSERT_NE (xml, nullptr);
                // The saved value is the one in use after clamping, never the text that was
                // written.
                EXPECT_EQ (xml->getChildByAttribute ("id", "mute")->getDoubleAttribute ("value", -1.0), (double) used);
            }
        }
    }
}

TEST (SavedState, TheRootTagIsComparedIgnoringCase)
{
    HeadlessInstance instance;
    // "VANTREL" is accepted as the root, while a different name such as "Vantrel2" is refused in
    // the next test.
    restore (instance, wrap (documentWith ("route=\"5\"", 0, "VANTREL")));
    EXPECT_EQ (vantrel (instance).routeSetting[0].load(), 5);
}

TEST (SavedState, ALengthFieldPastTheDataIsCutToTheData)
{
    HeadlessInstance instance;
    // A length field of 0x7fffffff with no terminator: the reader keeps only the bytes actually
    // present, and still takes route 6.
    restore (instance, wrap (documentWith ("route=\"6\""), 0x7fffffff, false));
    EXPECT_EQ (vantrel (instance).routeSetting[0].load(), 6);
}

TEST (SavedState, UnusableDataLeavesTheInstanceUntouched)
{
    const auto valid = documentWith ("name=\"other\" route=\"9\"");

    juce::MemoryBlock wrongMagic = wrap (valid);
    // Changing only the first byte of the magic must be enough for the whole block to be refused.
    static_cast<char*> (wrongMagic.getData())[0] = 0x57;
    // The text stops on the first byte of a multi-byte sequence, with no terminator after it.
    juce::MemoryBlock trailingLeadByte = wrap ("<Vantrel route=\"9\" \xe2", std::nullopt, false);

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "other root tag", wrap (documentWith ("route=\"9\"", 0, "Vantrel2")) },
        { "eight bytes", juce::MemoryBlock (wrap (valid).getData(), 8) },
        { "wrong magic", wrongMagic },
        { "length 0", wrap (valid, 0) },
        { "negative length", wrap (valid, -5) },
        { "not XML", wrap ("route=9") },
        { "cut inside the XML", juce::MemoryBlock (wrap (valid).getData(), 60) },
        { "a lead byte at the end of the data", trailingLeadByte },
    };

    auto instance = preparedInstance (2);
    auto& processor = vantrel (*instance);
    processor.setInstanceName ("kept");
    processor.rebindBridge();
    processor.routeSetting[1].store (4);
    // The reference state, taken after setup. Every refused restore must leave the save
    // byte-identical to it.
    const auto before = stateOf (*instance);
    const auto bridge = activeBridgeOf (*instance);

    for (const auto& [what, data] : cases)
    {
        restore (*instance, data);
        EXPECT_EQ (stateOf (*instance), before) << what;
        // The same bridge object must remain, so a refused state causes no re-attachment.
        EXPECT_EQ (activeBridgeOf (*instance), bridge) << what;
    }
    // After all those refusals a valid state is still taken, so a refusal leaves nothing blocked.
    restore (*instance, wrap (valid, std::nullopt, true)); // and a valid one is taken
    EXPECT_EQ (processor.routeSetting[0].load(), 9);
}

TEST (SavedState, RandomAndMutatedBytesAreReadSafely)
{
    HeadlessInstance source;
    vantrel (source).setInstanceName ("fuzz");
    vantrel (source).routeSetting[3].store (11);
    const auto valid = stateOf (source);

    // A fixed seed, so any failing round can be repeated.
    std::mt19937 random (1234);
    HeadlessInstance instance;

    for (int round = 0; round < 400; ++round)
    {
        // Each state in a buffer of exactly its size, so a read past the end is caught.
        juce::MemoryBlock data;
        if (round % 2 == 0)
        {
            data = valid;
            auto* bytes = static_cast<uint8_t*> (data.getData());
            // Even rounds take a valid state, overwrite 1 to 4 random bytes, then drop up to 7
            // bytes from the end while keeping at least one byte.
            for (int edits = 1 + (int) (random() % 4); edits > 0; --edits)
                bytes[random() % data.getSize()] = (uint8_t) random();
            data.setSize (std::max<size_t> (1, data.getSize() - random() % 8));
        }
        else
        {
            data.setSize (random() % 64 + 1);
            auto* bytes = static_cast<uint8_t*> (data.getData());
            for (size_t i = 0; i < data.getSize(); ++i)
                bytes[i] = (uint8_t) random();
            // Odd rounds are 1 to 64 random bytes. From four bytes up they start with the real
            // magic, so the reader gets past the header check and into the length and the text.
            if (data.getSize() >= 4)
                std::memcpy (bytes, "\x56\x43\x32\x21", 4);
        }

        std::vector<uint8_t> exact (static_cast<uint8_t*> (data.getData()),
                                    static_cast<uint8_t*> (data.getData()) + data.getSize());
        instance.getProcessor().setStateInformation (exact.data(), (int) exact.size());

        // Whatever the bytes, every route entry stays within S to 23 and every source entry within
        // S to 15.
        for (auto& setting : vantrel (instance).routeSetting)
            ASSERT_TRUE (setting.load() >= S && setting.load() <= 23);
        for (auto& setting : vantrel (instance).sourceSetting)
            ASSERT_TRUE (setting.load() >= S && setting.load() <= 15);
    }
}

namespace
{
// The bytes exactly: magic, the text's length, the text, the zero byte.
std::vector<uint8_t> exactState (const std::string& text)
{
    const auto state = wrap (text);
    const auto* bytes = static_cast<const uint8_t*> (state.getData());
    // Copies the state into a vector of exactly its length, with no spare capacity after the zero
    // byte.
    return { bytes, bytes + state.getSize() };
}
} // namespace

TEST (SavedState, DamagedOrHostileTextChangesNothingAndSavesWhatItUses)
{
    // Each case must be refused as a whole. A forbidden character alone inside an attribute value
    // is repaired, as the earlier test shows, but here it comes with another fault, so the state
    // is refused.
    const std::pair<const char*, std::string> cases[] = {
        // Text, an instruction, more text: the framework's parser never returned on it.
        { "text around an instruction", "<V>a<?x?>b</V>" },
        // An unfinished reference: the framework's parser read past the text.
        { "unfinished character reference", "<V>&#x" },
        // Duplicates would be kept twice: used as the first, saved as the last.
        { "duplicate name", documentWith ("name=\"alpha\" name=\"beta\"") },
        { "duplicate parameter value",
          "<Vantrel><PARAM id=\"mute\" value=\"1\" value=\"0\"/><PARAM id=\"firstChannel\" value=\"0\"/></Vantrel>" },
        { "duplicate route", documentWith ("route=\"5\" route=\"7\"") },
        { "document type with an entity",
          "<?xml version=\"1.0\"?><!DOCTYPE Vantrel [<!ENTITY n \"x\">]><Vantrel name=\"&n;\" route=\"5\"/>" },
        { "too long", documentWith ("route=\"5\" pad=\"" + std::string (StateXml::kMaxTextBytes, ' ') + "\"") },
        // A forbidden character is forgiven in an attribute value only, never with another fault.
        { "forbidden character in text", "<Vantrel route=\"5\">&#65535;</Vantrel>" },
        { "forbidden character and a duplicate", documentWith ("name=\"&#65535;\" route=\"5\" route=\"7\"") },
        { "forbidden character and a document type",
          "<?xml version=\"1.0\"?><!DOCTYPE Vantrel><Vantrel name=\"&#65535;\" route=\"5\"/>" },
        { "forbidden character and an unclosed element", "<Vantrel name=\"&#65535;\" route=\"5\"><PARAM id=\"mute\"></Vantrel>" },
    };

    auto instance = preparedInstance (2);
    auto& processor = vantrel (*instance);
    processor.setInstanceName ("kept");
    processor.rebindBridge();
    processor.routeSetting[1].store (4);
    const auto before = stateOf (*instance);
    const auto bridge = activeBridgeOf (*instance);

    // 23 = 8 header bytes + 14 text bytes + 1 zero. This confirms the wrapper adds exactly 9
    // bytes, so the cases really end where they appear to.
    ASSERT_EQ (exactState ("<V>a<?x?>b</V>").size(), 23u);
    // 6 text bytes + 9: the unfinished reference is the last byte before the zero.
    ASSERT_EQ (exactState ("<V>&#x").size(), 15u);

    for (const auto& [what, text] : cases)
    {
        // Calls setStateInformation directly on the vector's storage, so the reader sees exactly
        // these bytes and no more.
        const auto bytes = exactState (text); // no byte after the state, so an over-read shows
        processor.setStateInformation (bytes.data(), (int) bytes.size());

        const auto after = stateOf (*instance);
        EXPECT_EQ (after, before) << what;
        EXPECT_EQ (activeBridgeOf (*instance), bridge) << what;
        EXPECT_EQ (processor.getInstanceName(), "kept") << what;
        EXPECT_EQ (processor.routeSetting[0].load(), S) << what;
        EXPECT_EQ (processor.routeSetting[1].load(), 4) << what;

        // Restoring its own unchanged save must be a fixed point: the same bytes come back.
        restore (*instance, after);
        EXPECT_EQ (stateOf (*instance), after) << what;
    }
}

TEST (SavedState, WellFormedTextAroundTheTreeIsTakenWithoutIt)
{
    // Text, comments and instructions are legal XML the framework's parser tripped over; the
    // state tree holds none of them, so they are read past.
    HeadlessInstance instance;
    // The reference "&amp;" is decoded to "&". The stray text, the processing instruction, the
    // comment and the newline between elements are skipped, while both PARAM children still apply.
    restore (instance, wrap ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Vantrel name=\"a&amp;b\" route=\"5\">a<?x?>b"
                             "<!-- c --><PARAM id=\"mute\" value=\"1\"/>\n<PARAM id=\"firstChannel\" value=\"0\"/></Vantrel>"));
    auto& processor = vantrel (instance);

    EXPECT_EQ (processor.getInstanceName(), "a&b");
    EXPECT_EQ (processor.routeSetting[0].load(), 5);
    EXPECT_GT (processor.muteValue->load(), 0.5f);

    const auto saved = stateOf (instance);
    restore (instance, saved);
    // Re-saving after a restore gives the same bytes, so none of the skipped content is kept in
    // the tree.
    EXPECT_EQ (stateOf (instance), saved);
}
