#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <optional>

class VantrelEditor;

//==============================================================================
/**
    The route menu of one routing column, as data: what it lists (built from a snapshot of what
    the window reads when the column's box is clicked) and what each chosen id writes into the
    routing settings. The window shows the menu and hands the choice back here.

    Send: a column is an output slot of the device; the menu chooses the track channel that
    feeds the slot (ids 100 + k) and, on the unnamed bridge only, the device channel the slot
    goes to (submenu, ids 200 + k). Return: a column is a track channel; the menu chooses the
    device channel that feeds it (ids 100 + d).
*/
struct RouteMenu
{
    enum Id
    {
        dismissed = 0,
        off = 2,
        resetAll = 3,
        firstChannel = 100,
        firstDeviceChannel = 200 // Send only
    };

    struct Context
    {
        int column = 0;             // 0 to 15
        int channels = 0;           // the track's channel count
        int32_t routeSetting = 0;   // routeSetting[column] as stored
        int boxChannel = -1;        // the column's ColumnInfo::boxChannel
        juce::String deviceName;    // the active bridge's display name
        bool named = false;         // the active bridge has an instance name
        int channelsNeeded = 0;     // the active bridge's DeviceBridge::channelsNeeded
        bool customRouting = false; // any routing setting is not straight
    };

    /** What the window reads for the menu of one of its columns (message thread). The active
        bridge is held through shared ownership while it is read. */
    static Context contextOf (const VantrelEditor& window, int column);

    /** The column's menu, or nothing when no menu opens (Send: the slot is off). */
    static std::optional<juce::PopupMenu> build (const Context& context);

    /** Writes what choosing id in column does (atomic exchanges); false when id names nothing
        (dismissed, or no item of this flavour). */
    static bool apply (int column,
                       int id,
                       std::atomic<int32_t> (&routeSetting)[16],
                       std::atomic<int32_t> (&sourceSetting)[16]);
};
