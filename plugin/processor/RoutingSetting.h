#pragma once

#include <cstdint>

//==============================================================================
/**
    The value of one routing setting (VantrelProcessor::routeSetting / sourceSetting):
    a channel index counted from 0, or one of the two markers below.
*/
struct RoutingSetting
{
    enum : int32_t
    {
        off = -1,      // no channel
        straight = -2  // the channel whose index is the slot's own index (the default)
    };

    /** What the audio paths use: straight resolved to the slot's index, everything else as stored. */
    static constexpr int32_t effective (int32_t setting, int slot) noexcept
    {
        return setting == straight ? (int32_t) slot : setting;
    }
};
