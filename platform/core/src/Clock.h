// The process clock behind mach_absolute_time: the real monotonic clock or the virtual one.
#pragma once

#include <cstdint>

// Nanoseconds of CLOCK_MONOTONIC, whatever mode the clock is in.
uint64_t ClockRealNow();
bool ClockIsVirtual();
// Moves virtual time to ticks if that is later; never backwards.
void ClockAdvanceVirtualTo(uint64_t ticks);
// Switches mode; enabling also sets the virtual time to startTicks.
void ClockSetVirtual(bool enabled, uint64_t startTicks);
