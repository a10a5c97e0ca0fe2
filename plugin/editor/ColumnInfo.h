#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    What the window shows for one routing column. In the Send window a column is an output slot
    of the device; in the Return window it is a track channel (see flavour/ColumnModel.h).
*/
struct ColumnInfo
{
    int boxChannel = -1;   // channel named in the column's number box (0-based); -1 = off
    int meterChannel = -1; // track channel whose meter the column shows; -1 = none
    bool custom = false;   // the column's routing differs from straight
    juce::String label;    // text under the meter
};
