#pragma once

// What a routing column of the window stands for: an output slot of the device in the Send
// plug-in, a track channel in the Return plug-in. Both rules are plain functions of the column's
// routing settings, so either can be checked in any build; the window uses forFlavour.

#include "editor/ColumnInfo.h"
#include "flavour/Flavour.h"

#include <cstdint>

struct ColumnModel
{
    /** Send: column = output slot; route = the device channel it goes to, source = the track
        channel feeding it (RoutingSetting values). */
    static ColumnInfo send (int column, int32_t route, int32_t source);

    /** Return: column = track channel; route = the device channel feeding it. */
    static ColumnInfo returned (int column, int32_t route);

    static ColumnInfo forFlavour (int column, int32_t route, int32_t source)
    {
        if constexpr (Flavour::kIsReturn)
            return returned (column, route);
        else
            return send (column, route, source);
    }
};
