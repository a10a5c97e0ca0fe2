// Track-input configurations: what each writes in this flavour, and which one the settings realise.

#include "ProcessorTestSupport.h"

#include "flavour/Flavour.h"

#include <cstring>

namespace
{
// Short name for a straight slot, filling most of the expected arrays.
constexpr int32_t S = RoutingSetting::straight;

struct Expected
{
    const char* id;
    // Whether hasCustomRouting reports true once this entry is applied; only asIs and stereo are
    // false.
    bool custom;
    int32_t reordered[16]; // the array the configuration writes; the other stays straight
};

// Rows must stay in the order of TrackConfig::all(), since the first test compares ids by index.
// The 7.1 and 7.1.4 rows are equal because the reorder touches only the first eight slots.
const Expected expectations[] = {
    { "asIs", false, { S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S } },
    { "stereo", false, { S, S, S, S, S, S, S, S, S, S, S, S, S, S, S, S } },
    { "film51ToSMPTE", true, { S, 2, 1, 5, 3, 4, S, S, S, S, S, S, S, S, S, S } },
    { "smpte51ToFilm", true, { S, 2, 1, 4, 5, 3, S, S, S, S, S, S, S, S, S, S } },
    { "film71ToSMPTE", true, { S, 2, 1, 7, 3, 4, 5, 6, S, S, S, S, S, S, S, S } },
    { "smpte71ToFilm", true, { S, 2, 1, 4, 5, 6, 7, 3, S, S, S, S, S, S, S, S } },
    { "film714ToSMPTE", true, { S, 2, 1, 7, 3, 4, 5, 6, S, S, S, S, S, S, S, S } },
    { "smpte714ToFilm", true, { S, 2, 1, 4, 5, 6, 7, 3, S, S, S, S, S, S, S, S } },
};

// What the window does when the user picks a configuration.
void apply (VantrelProcessor& processor, const TrackConfig::Choice& choice)
{
    int32_t route[16], source[16];
    // configRouting fills both arrays; the slots are then exchanged into the processor's atomics
    // one by one, and the id is set last.
    VantrelProcessor::configRouting (choice, route, source);
    for (int k = 0; k < 16; ++k)
    {
        processor.routeSetting[k].exchange (route[k]);
        processor.sourceSetting[k].exchange (source[k]);
    }
    processor.setTrackConfigId (choice.id);
}

const TrackConfig::Choice& entry (const char* id)
{
    // Dereferenced without a check, so callers pass only ids in the table.
    return *TrackConfig::find (id);
}
} // namespace

TEST (TrackConfig, TheTableListsEightEntriesInOrder)
{
    const auto& all = TrackConfig::all();
    ASSERT_EQ (all.size(), 8u);
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_STREQ (all[i].id, expectations[i].id);

    EXPECT_STREQ (all[2].label, "5.1 Film \xe2\x86\x92 SMPTE");
    EXPECT_STREQ (all[7].layout, "L C R Lss Rss Lsr Rsr LFE Ltf Rtf Ltr Rtr");
    // Plain entries carry no layout text.
    EXPECT_EQ (all[0].layout, nullptr);
    // all() returns the same table on every call, so references and pointers to entries stay
    // valid.
    EXPECT_EQ (&TrackConfig::all(), &all);
}

TEST (TrackConfig, EachConfigurationWritesItsReorderIntoTheFlavoursArray)
{
    HeadlessInstance instance;
    auto& processor = vantrel (instance);

    for (const auto& expected : expectations)
    {
        apply (processor, entry (expected.id));

        for (int k = 0; k < 16; ++k)
        {
            // Flavour::kIsReturn picks the array a configuration writes: routes in the return
            // flavour, sources otherwise.
            const auto& reordered = Flavour::kIsReturn ? processor.routeSetting : processor.sourceSetting;
            const auto& untouched = Flavour::kIsReturn ? processor.sourceSetting : processor.routeSetting;
            EXPECT_EQ (reordered[k].load(), expected.reordered[k]) << expected.id << " slot " << k;
            EXPECT_EQ (untouched[k].load(), S) << expected.id << " slot " << k;
        }

        // currentTrackConfig returns the table entry's address, so identity is compared, not
        // content.
        EXPECT_EQ (processor.currentTrackConfig(), &entry (expected.id)) << expected.id;
        EXPECT_EQ (processor.hasCustomRouting(), expected.custom) << expected.id;
    }
}

TEST (TrackConfig, CurrentConfigurationFollowsTheStoredSettings)
{
    HeadlessInstance instance;
    auto& processor = vantrel (instance);

    EXPECT_EQ (processor.currentTrackConfig(), &entry ("asIs")); // no property, all straight
    EXPECT_FALSE (processor.hasCustomRouting());

    // An id that names no entry, or differs only in case, counts as asIs.
    for (const char* id : { "stereo", "Stereo", "nonsense", "" })
    {
        processor.setTrackConfigId (id);
        // Only an exact "stereo" finds its entry; every other id here falls back to asIs.
        EXPECT_EQ (processor.currentTrackConfig(), &entry (std::strcmp (id, "stereo") == 0 ? "stereo" : "asIs")) << id;
    }

    apply (processor, entry ("film51ToSMPTE"));
    auto& reordered = Flavour::kIsReturn ? processor.routeSetting : processor.sourceSetting;

    // Slot 9 is outside the reorder, which covers the first six slots for this entry.
    reordered[9].store (0); // any hand edit makes it custom
    EXPECT_EQ (processor.currentTrackConfig(), nullptr);

    for (auto& setting : reordered) // back to straight while the property still names the reorder
        setting.store (S);
    // The property still names film51ToSMPTE but the settings no longer match it, so there is no
    // current entry.
    EXPECT_EQ (processor.currentTrackConfig(), nullptr);
    // hasCustomRouting looks only at the settings, which are all straight again, so it is false
    // even though currentTrackConfig gives nullptr.
    EXPECT_FALSE (processor.hasCustomRouting());

    // Settings are compared as stored: a route holding its own slot's channel is custom.
    processor.setTrackConfigId ("asIs");
    // Slot 4 holding 4 is not the same as S, so it counts as custom.
    processor.routeSetting[4].store (4);
    EXPECT_TRUE (processor.hasCustomRouting());
    EXPECT_EQ (processor.currentTrackConfig(), nullptr);

    // Off is custom as well.
    processor.routeSetting[4].store (RoutingSetting::off);
    EXPECT_TRUE (processor.hasCustomRouting());
}

TEST (TrackConfig, ConfigRoutingReadsAtMostSixteenPositions)
{
    TrackConfig::Choice longOrder { "long", "long", 0, {}, nullptr, 0 };
    // Twenty positions, from 19 down to 0.
    for (int k = 0; k < 20; ++k)
        longOrder.order.push_back (19 - k);

    int32_t route[16], source[16];
    VantrelProcessor::configRouting (longOrder, route, source);
    const auto& reordered = Flavour::kIsReturn ? route : source;
    // Only the first sixteen are copied: slot 0 gets 19 and slot 15 gets 4, and the values 3 to 0
    // are dropped.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ (reordered[k], 19 - k);

    // Both arrays are fully rewritten on each call, so nothing is left over from the long order.
    VantrelProcessor::configRouting (entry ("asIs"), route, source);
    for (int k = 0; k < 16; ++k)
        EXPECT_TRUE (route[k] == S && source[k] == S);
}
