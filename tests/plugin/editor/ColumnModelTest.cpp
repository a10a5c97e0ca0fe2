// What a routing column shows, by both flavours' rules (plain functions of the settings).

#include "flavour/ColumnModel.h"
#include "processor/RoutingSetting.h"

#include <gtest/gtest.h>

namespace
{
constexpr int32_t S = RoutingSetting::straight;
constexpr int32_t O = RoutingSetting::off;

struct Expected
{
    int box, meter;
    bool custom;
    const char* label;
};

void expectColumn (const ColumnInfo& info, const Expected& e)
{
    EXPECT_EQ (info.boxChannel, e.box);
    EXPECT_EQ (info.meterChannel, e.meter);
    EXPECT_EQ (info.custom, e.custom);
    EXPECT_EQ (info.label, e.label);
}
} // namespace

// Send: a column is an output slot; route picks the device channel, source the track channel.
TEST (ColumnModel, SendSlots)
{
    const struct
    {
        const char* what;
        int column;
        int32_t route, source;
        Expected expected;
    } cases[] {
        { "straight", 0, S, S, { 0, 0, false, "out 1" } },
        { "straight, last of sixteen", 15, S, S, { 15, 15, false, "out 16" } },
        { "slot sent to another device channel", 1, 23, S, { 1, 1, true, "out 24" } },
        { "slot fed by another track channel", 0, S, 2, { 2, 2, true, "out 1" } },
        { "own channels named explicitly still count as custom", 3, 3, 3, { 3, 3, true, "out 4" } },
        { "slot that goes nowhere", 2, O, S, { -1, -1, true, "--" } },
        { "slot that goes nowhere, source set", 2, O, 5, { -1, -1, true, "--" } },
        { "slot with its source off keeps its device label", 4, S, O, { -1, -1, true, "out 5" } },
        { "slot with both off", 4, 7, O, { -1, -1, true, "out 8" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectColumn (ColumnModel::send (c.column, c.route, c.source), c.expected);
    }
}

// Return: a column is a track channel; route picks the device channel that feeds it, and the
// meter is always the column's own track channel.
TEST (ColumnModel, ReturnTrackChannels)
{
    const struct
    {
        const char* what;
        int column;
        int32_t route;
        Expected expected;
    } cases[] {
        { "straight, one-channel track", 0, S, { 0, 0, false, "trk 1" } },
        { "straight, last of sixteen", 15, S, { 15, 15, false, "trk 16" } },
        { "fed from another device channel", 2, 9, { 9, 2, true, "trk 3" } },
        { "own device channel named explicitly", 4, 4, { 4, 4, true, "trk 5" } },
        { "silenced", 1, O, { -1, -1, true, "trk 2" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectColumn (ColumnModel::returned (c.column, c.route), c.expected);
    }
}
