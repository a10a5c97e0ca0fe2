/* Control of the stand-in's clock for tests (not a macOS interface).
 *
 * While enabled, mach_absolute_time returns virtual time, which moves only when a test advances
 * it, and dispatch timers fire only from those advances, each at its own due time, in time
 * order. Timers keep the deadlines they were set with, so enable the clock before whatever sets
 * them (a driver's Initialize, for one). Work queued on dispatch queues waits, too: it runs only
 * inside the advancing and waiting functions, one item at a time in the order it was queued
 * (each on its own queue's thread), so the state a caller sees never depends on how threads were
 * scheduled. Never call the advancing or waiting functions (or dispatch_sync_f) from dispatch
 * work or a timer handler: they wait for every queue to go idle, which such a caller would
 * prevent. */
#ifndef VANTREL_PLATFORM_VIRTUALCLOCK_H
#define VANTREL_PLATFORM_VIRTUALCLOCK_H

#include <stdint.h>

#define VIRTUALCLOCK_EXPORT extern __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* From now on mach_absolute_time returns startTicks until advanced. */
VIRTUALCLOCK_EXPORT void VirtualClock_Enable(uint64_t startTicks);
/* Back to the real monotonic clock. */
VIRTUALCLOCK_EXPORT void VirtualClock_Disable(void);
VIRTUALCLOCK_EXPORT int VirtualClock_IsEnabled(void);

/* Moves virtual time forward by ticks, firing every timer that falls due on the way at its due
 * time (mach_absolute_time reads that time inside the handler), in time order; returns once those
 * handlers and everything they queued have run. Ignored while the clock is not enabled. */
VIRTUALCLOCK_EXPORT void VirtualClock_Advance(uint64_t ticks);
/* As VirtualClock_Advance, to an absolute time; a time in the past moves nothing but still fires
 * timers that are already due. */
VIRTUALCLOCK_EXPORT void VirtualClock_AdvanceTo(uint64_t ticks);

/* Returns once every dispatch queue of the process is idle: nothing queued, nothing running. On
 * the virtual clock it is what runs the queued work, in queueing order. */
VIRTUALCLOCK_EXPORT void Dispatch_WaitIdle(void);

#ifdef __cplusplus
}
#endif

#endif
