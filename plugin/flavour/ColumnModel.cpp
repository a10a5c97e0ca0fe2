/*
 * Maps a routing column to its label, the channel its number box and meter show, and whether any
 * of its settings is not straight.
 */
#include "flavour/ColumnModel.h"

#include "processor/RoutingSetting.h"

namespace
{
constexpr int kDeviceChannels = 24;
}

ColumnInfo ColumnModel::send (int column, int32_t route, int32_t source)
{
    ColumnInfo info;

    // A straight route falls back to the column itself, but only within the 24 device channels;
    // e.g. send column 3 with source 5 gives "out 4" showing channel 5.
    const int dev = route != RoutingSetting::straight ? (int) route : (column < kDeviceChannels ? column : -1);

    if (dev >= 0)
    {
        info.label = "out " + juce::String (dev + 1);
        info.boxChannel = info.meterChannel = source != RoutingSetting::straight ? (int) source : column;
    }
    else
    {
        info.label = "--";
    }

    info.custom = route != RoutingSetting::straight || source != RoutingSetting::straight;
    return info;
}

ColumnInfo ColumnModel::returned (int column, int32_t route)
{
    ColumnInfo info;
    info.label = "trk " + juce::String (column + 1);

    if (route == RoutingSetting::straight)
        info.boxChannel = column < kDeviceChannels ? column : -1;
    else
        info.boxChannel = (int) route;

    info.meterChannel = info.boxChannel >= 0 ? column : -1;
    info.custom = route != RoutingSetting::straight;
    return info;
}
