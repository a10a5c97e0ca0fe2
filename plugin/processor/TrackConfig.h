#pragma once

#include <cstdint>
#include <vector>

//==============================================================================
/**
    The fixed table of track-input configurations: one step that sets the routing so that
    5.1, 7.1 and 7.1.4 material passes reordered between film order and SMPTE order.
*/
struct TrackConfig
{
    struct Choice
    {
        const char* id;              // stored in the state property "trackConfig"
        const char* label;           // UTF-8 item text of the window's configuration box
        int32_t channels;            // track channel count the choice is offered for; 0 = every count
        std::vector<int32_t> order;  // order[k] = the channel position k takes; empty = no reordering
        const char* layout;          // channel names in produced order, or nullptr
        int32_t group;               // the window separates items of different groups
    };

    /** The eight configurations, built once (thread-safe) and never changed afterwards. */
    static const std::vector<Choice>& all();

    /** The entry whose id equals the text exactly, or nullptr. */
    static const Choice* find (const char* id);
};
