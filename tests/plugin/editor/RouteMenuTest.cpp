// The route menu of a column as a menu model, and what each choice writes, in the flavour this
// executable is built for.

#include "MenuSnapshot.h"
#include "editor/RouteMenu.h"
#include "flavour/Flavour.h"
#include "processor/RoutingSetting.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// The flavour is fixed when the executable is built, so each test of the other flavour skips
// itself.
constexpr bool kReturn = Flavour::kIsReturn;
constexpr int straight = RoutingSetting::straight;

// The baseline context is a two-channel track with the column routed straight and fed from its own
// track channel, on the unnamed device. Tests change single fields from here.
RouteMenu::Context unnamedStereo (int column = 0)
{
    RouteMenu::Context c;
    c.column = column;
    c.channels = 2;
    c.routeSetting = straight;
    c.boxChannel = column;
    c.deviceName = Flavour::kPluginName;
    return c;
}

// A menu that fails to build fails the expectation and yields an empty list, so the test goes on
// instead of stopping.
std::vector<MenuEntry> menuOf (const RouteMenu::Context& c)
{
    const auto menu = RouteMenu::build (c);
    EXPECT_TRUE (menu.has_value());
    return menu ? snapshot (*menu) : std::vector<MenuEntry> {};
}

void expectEntry (const MenuEntry& e, MenuEntry::Kind kind, int id, const juce::String& text, bool enabled, bool ticked)
{
    SCOPED_TRACE (text);
    EXPECT_EQ (e.kind, kind);
    // The id is compared only for plain items. Enabled and ticked are compared for items and
    // submenus but not for separators or headers.
    if (kind == MenuEntry::item)
    {
        EXPECT_EQ (e.id, id);
    }
    EXPECT_EQ (e.text, text);
    if (kind != MenuEntry::separator && kind != MenuEntry::header)
    {
        EXPECT_EQ (e.enabled, enabled);
        EXPECT_EQ (e.ticked, ticked);
    }
}

//==============================================================================
TEST (SendRouteMenu, UnnamedStereoColumnZero)
{
    if (kReturn)
        GTEST_SKIP() << "Send flavour only";

    const auto m = menuOf (unnamedStereo());
    // The eight entries are: header, two track channels, separator, Off, a submenu of device
    // channels, separator and reset. Reset is disabled while the routing is not custom.
    ASSERT_EQ (m.size(), 8u);
    expectEntry (m[0], MenuEntry::header, 0, "Vantrel Send 1 takes", true, false);
    expectEntry (m[1], MenuEntry::item, 100, "Track channel 1  (straight)", true, true);
    expectEntry (m[2], MenuEntry::item, 101, "Track channel 2", true, false);
    expectEntry (m[3], MenuEntry::separator, 0, {}, true, false);
    expectEntry (m[4], MenuEntry::item, 2, "Off", true, false);
    expectEntry (m[5], MenuEntry::submenu, 0, "Use a different Vantrel Send channel", true, false);
    expectEntry (m[6], MenuEntry::separator, 0, {}, true, false);
    expectEntry (m[7], MenuEntry::item, 3, "Reset all channels to straight", false, false);

    // The submenu lists all 24 device channels, ids 200 to 223. Column 0's straight channel is 1,
    // so only Send 1 is marked and ticked.
    const auto& sub = m[5].children;
    ASSERT_EQ (sub.size(), 24u);
    for (int k = 0; k < 24; ++k)
        expectEntry (sub[(size_t) k], MenuEntry::item, 200 + k,
                     "Vantrel Send " + juce::String (k + 1) + (k == 0 ? "  (straight)" : ""), true, k == 0);
}

TEST (SendRouteMenu, NamedHasNoSubmenuAndUsesTheNamedDevice)
{
    if (kReturn)
        GTEST_SKIP() << "Send flavour only";

    auto c = unnamedStereo (1);
    c.named = true;
    c.deviceName = "Vantrel Send (vox)";
    c.routeSetting = 5; // slot 1 goes to device channel 6
    c.customRouting = true;
    const auto m = menuOf (c);
    // A named device gets no submenu, so there are seven entries. The column is 1, so track
    // channel 2 is the straight one, and customRouting enables reset.
    ASSERT_EQ (m.size(), 7u);
    expectEntry (m[0], MenuEntry::header, 0, "Vantrel Send (vox) 6 takes", true, false);
    expectEntry (m[1], MenuEntry::item, 100, "Track channel 1", true, false);
    expectEntry (m[2], MenuEntry::item, 101, "Track channel 2  (straight)", true, true);
    expectEntry (m[4], MenuEntry::item, 2, "Off", true, false);
    expectEntry (m[5], MenuEntry::separator, 0, {}, true, false);
    expectEntry (m[6], MenuEntry::item, 3, "Reset all channels to straight", true, false);
}

TEST (SendRouteMenu, TicksAndWhenNoMenuOpens)
{
    if (kReturn)
        GTEST_SKIP() << "Send flavour only";

    auto c = unnamedStereo();
    // With the route off, the Send build returns no menu at all, whereas the Return menu opens
    // with Off ticked.
    c.routeSetting = RoutingSetting::off;
    EXPECT_FALSE (RouteMenu::build (c).has_value()) << "an off slot opens no menu";

    c = unnamedStereo();
    c.boxChannel = 5; // fed from a channel the two-channel track does not have
    EXPECT_EQ (tickedIds (menuOf (c)), std::vector<int> ({ 200 }));

    // A source of -1 ticks Off together with the straight device channel 200.
    c.boxChannel = -1; // source off
    EXPECT_EQ (tickedIds (menuOf (c)), std::vector<int> ({ 2, 200 }));

    c = unnamedStereo (3);
    // With zero channels one track channel is still listed, so m[2] is the separator and m[4] the
    // submenu. Route 23 puts device channel 24 in the header, while column 3's straight entry
    // stays Send 4.
    c.channels = 0; // at least one track channel is listed
    c.routeSetting = 23;
    c.boxChannel = 0;
    const auto m = menuOf (c);
    EXPECT_EQ (m[0].text, "Vantrel Send 24 takes");
    EXPECT_EQ (m[1].text, "Track channel 1");
    EXPECT_EQ (m[2].kind, MenuEntry::separator);
    EXPECT_EQ (tickedIds (m), std::vector<int> ({ 100, 223 }));
    EXPECT_EQ (m[4].children[3].text, "Vantrel Send 4  (straight)");

    c.channels = 16;
    // Sixteen channels put track channel 16 (id 115) at index 16, right after the header.
    EXPECT_EQ (menuOf (c)[16].id, 115);
}

//==============================================================================
TEST (ReturnRouteMenu, UnnamedStereoColumnZero)
{
    if (! kReturn)
        GTEST_SKIP() << "Return flavour only";

    const auto m = menuOf (unnamedStereo());
    // There are 29 entries: header, 24 device channels with ids 100 to 123, separator, Off,
    // separator and reset, and no submenu.
    ASSERT_EQ (m.size(), 29u);
    expectEntry (m[0], MenuEntry::header, 0, "Pro Tools track channel 1 takes", true, false);
    for (int d = 0; d < 24; ++d)
        expectEntry (m[(size_t) d + 1], MenuEntry::item, 100 + d,
                     "Vantrel Return " + juce::String (d + 1) + (d == 0 ? "  (straight)" : ""), true, d == 0);
    expectEntry (m[25], MenuEntry::separator, 0, {}, true, false);
    expectEntry (m[26], MenuEntry::item, 2, "Off", true, false);
    expectEntry (m[27], MenuEntry::separator, 0, {}, true, false);
    expectEntry (m[28], MenuEntry::item, 3, "Reset all channels to straight", false, false);
}

TEST (ReturnRouteMenu, NamedListsTheChannelsItNeedsAndTicks)
{
    if (! kReturn)
        GTEST_SKIP() << "Return flavour only";

    auto c = unnamedStereo();
    c.named = true;
    c.deviceName = "Vantrel Return (fx)";
    // Each pair is channelsNeeded and the number of items listed; zero still lists one. Header,
    // separator, Off, separator and reset make items + 5, and the last device item has id 100 +
    // items - 1.
    const std::pair<int, int> counts[] = { { 2, 2 }, { 0, 1 }, { 16, 16 } };
    for (auto [needed, items] : counts)
    {
        c.channelsNeeded = needed;
        const auto m = menuOf (c);
        ASSERT_EQ (m.size(), (size_t) items + 5) << needed;
        EXPECT_EQ (m[1].text, "Vantrel Return (fx) 1  (straight)");
        EXPECT_EQ (m[(size_t) items].id, 100 + items - 1);
    }

    // Column 0 fed from device channel 6.
    c = unnamedStereo();
    // Route 5 ticks device channel 6 (id 105), while the straight mark stays on channel 1, column
    // 0's own. customRouting enables reset, the last entry.
    c.routeSetting = 5;
    c.boxChannel = 5;
    c.customRouting = true;
    auto m = menuOf (c);
    EXPECT_EQ (tickedIds (m), std::vector<int> ({ 105 }));
    EXPECT_EQ (m[1].text, "Vantrel Return 1  (straight)");
    EXPECT_TRUE (m.back().enabled);

    // Off: the menu still opens, with "Off" ticked.
    c.routeSetting = RoutingSetting::off;
    c.boxChannel = -1;
    EXPECT_EQ (tickedIds (menuOf (c)), std::vector<int> ({ 2 }));

    // A route beyond a named device's channels ticks nothing.
    c.named = true;
    // Only ids 100 and 101 are listed, so route 5 matches no item. customRouting and the other
    // fields carry over from above.
    c.channelsNeeded = 2;
    c.routeSetting = 5;
    c.boxChannel = 5;
    EXPECT_TRUE (tickedIds (menuOf (c)).empty());
}

//==============================================================================
struct Settings
{
    // These are the 16 atomic route and source slots that apply writes. They all start straight,
    // so a write to any column but the tested one shows up.
    std::atomic<int32_t> route[16], source[16];

    Settings()
    {
        for (int i = 0; i < 16; ++i)
        {
            route[i] = straight;
            source[i] = straight;
        }
    }
};

TEST (RouteChoice, EachIdWritesItsSetting)
{
    struct Case
    {
        int column, id;
        bool applies;
        int32_t route, source; // what the column's settings hold afterwards; both start at 9
    };

    // In Return, ids 100 to 123 set the route and 2 sets it off. In Send, ids 100 to 115 set the
    // source, 200 to 223 set the route, and 2 sets the source off. An id naming the column's own
    // channel writes straight, and every other id is refused and writes nothing.
    const std::vector<Case> cases = kReturn ? std::vector<Case> {
        { 0, 0, false, 9, 9 },
        { 0, 2, true, RoutingSetting::off, 9 },
        { 0, 100, true, straight, 9 }, // the column's own device channel: straight, not 0
        { 0, 105, true, 5, 9 },
        { 3, 103, true, straight, 9 },
        { 3, 100, true, 0, 9 },
        { 15, 123, true, 23, 9 },
        { 0, 124, false, 9, 9 },
        { 0, 200, false, 9, 9 },
        { 0, std::numeric_limits<int>::min(), false, 9, 9 }, // far outside every menu: no overflow
        { 0, std::numeric_limits<int>::max(), false, 9, 9 },
    } : std::vector<Case> {
        { 0, 0, false, 9, 9 },
        { 0, 2, true, 9, RoutingSetting::off },
        { 0, 100, true, 9, straight }, // the column's own track channel: straight, not 0
        { 0, 102, true, 9, 2 },
        { 3, 103, true, 9, straight },
        { 3, 115, true, 9, 15 },
        { 0, 200, true, straight, 9 },
        { 0, 207, true, 7, 9 },
        { 5, 223, true, 23, 9 },
        { 0, 116, false, 9, 9 },
        { 0, 224, false, 9, 9 },
        { 0, std::numeric_limits<int>::min(), false, 9, 9 }, // far outside every menu: no overflow
        { 0, std::numeric_limits<int>::max(), false, 9, 9 },
        { 0, 199, false, 9, 9 },
        { 0, -1, false, 9, 9 },
    };

    for (const auto& c : cases)
    {
        Settings s;
        // No case writes 9, so a refused id is seen to leave both slots as they were.
        s.route[c.column] = 9;
        s.source[c.column] = 9;
        EXPECT_EQ (RouteMenu::apply (c.column, c.id, s.route, s.source), c.applies) << c.id;
        EXPECT_EQ (s.route[c.column].load(), c.route) << c.column << " " << c.id;
        EXPECT_EQ (s.source[c.column].load(), c.source) << c.column << " " << c.id;
        for (int i = 0; i < 16; ++i)
        {
            const bool untouched = i == c.column || (s.route[i] == straight && s.source[i] == straight);
            EXPECT_TRUE (untouched) << "no other column changes: " << i;
        }
    }
}

TEST (RouteChoice, ResetSetsAllThirtyTwoToStraight)
{
    Settings s;
    for (int i = 0; i < 16; ++i)
    {
        // The values are mixed: column 0 gets route -1 and source 15, and column 4 gets route 0
        // and source 11. Reset comes from column 7 yet must set all 16 columns.
        s.route[i] = i % 3 - 1;
        s.source[i] = 15 - i;
    }
    EXPECT_TRUE (RouteMenu::apply (7, RouteMenu::resetAll, s.route, s.source));
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE (s.route[i] == straight && s.source[i] == straight) << i;
}
} // namespace
