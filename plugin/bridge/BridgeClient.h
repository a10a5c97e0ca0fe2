#pragma once

#include "bridge/DriftFifo.h"

#include <atomic>
#include <cstdint>

//==============================================================================
/**
    What a plug-in instance registers with its device bridge: its FIFO and its effective routing.

    route[k] and source[k] hold slot k's routing with "straight" already resolved: a channel
    index, or -1 for off. They are written on host threads (prepare and the start of every render
    block) and read on the device I/O thread, each entry on its own; a reader may see a mix of old
    and new entries for one cycle, which is harmless, so relaxed loads and stores are enough.

    Owned by the processor; a bridge holds only a plain pointer to it while it is registered.
*/
struct BridgeClient
{
    static constexpr int kNumSlots = 16;

    DriftFifo fifo;
    std::atomic<int32_t> route[kNumSlots] { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
    std::atomic<int32_t> source[kNumSlots] { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
};
