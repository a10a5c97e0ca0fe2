/* libdispatch subset: serial queues, function-pointer work items and timer sources.
 *
 * Each serial queue runs its work items one at a time, in the order they were queued, on a worker
 * thread of its own. Timer sources fire on their target queue; times are Mach absolute time
 * (nanoseconds). With the virtual clock on (platform/VirtualClock.h) timers fire only while a test
 * advances that clock; otherwise they fire from the real monotonic clock. Leeway is accepted
 * and honoured trivially: timers fire at their due time. */
#ifndef VANTREL_PLATFORM_DISPATCH_H
#define VANTREL_PLATFORM_DISPATCH_H

#include <stddef.h>
#include <stdint.h>

#define DISPATCH_EXPORT extern __attribute__((visibility("default")))

#ifdef __cplusplus
/* In C++ every object converts to dispatch_object_t by derivation. These are handles only: the
 * library's objects live behind them and are never these types. */
struct dispatch_object_s {
    dispatch_object_s() = delete;
};
struct dispatch_queue_s : dispatch_object_s {};
struct dispatch_source_s : dispatch_object_s {};
typedef dispatch_object_s* dispatch_object_t;
extern "C" {
#else
/* In C any object pointer converts to void*, which keeps plain ISO C happy. */
typedef void* dispatch_object_t;
#endif

typedef struct dispatch_queue_s* dispatch_queue_t;
typedef struct dispatch_source_s* dispatch_source_t;
typedef struct dispatch_queue_attr_s* dispatch_queue_attr_t;
typedef const struct dispatch_source_type_s* dispatch_source_type_t;
typedef uint64_t dispatch_time_t;
typedef void (*dispatch_function_t)(void* context);

#define DISPATCH_QUEUE_SERIAL NULL

#define DISPATCH_TIME_NOW (0ull)
#define DISPATCH_TIME_FOREVER (~0ull)

#define NSEC_PER_SEC 1000000000ull
#define NSEC_PER_MSEC 1000000ull
#define NSEC_PER_USEC 1000ull
#define USEC_PER_SEC 1000000ull

DISPATCH_EXPORT const struct dispatch_source_type_s _dispatch_source_type_timer;
#define DISPATCH_SOURCE_TYPE_TIMER (&_dispatch_source_type_timer)

/* when + delta nanoseconds; DISPATCH_TIME_NOW reads the clock, DISPATCH_TIME_FOREVER stays so. */
DISPATCH_EXPORT dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);

DISPATCH_EXPORT dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr);
DISPATCH_EXPORT void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work);
/* Waits until work has run on the queue; calling it from that queue's own work deadlocks. */
DISPATCH_EXPORT void dispatch_sync_f(dispatch_queue_t queue, void* context, dispatch_function_t work);

/* Only DISPATCH_SOURCE_TYPE_TIMER. The source starts suspended: dispatch_resume starts it. */
DISPATCH_EXPORT dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t handle,
                                                         unsigned long mask, dispatch_queue_t queue);
/* First firing at start, then every interval (DISPATCH_TIME_FOREVER or 0: once). */
DISPATCH_EXPORT void dispatch_source_set_timer(dispatch_source_t source, dispatch_time_t start, uint64_t interval,
                                               uint64_t leeway);
/* The handler receives the source's context (dispatch_set_context). */
DISPATCH_EXPORT void dispatch_source_set_event_handler_f(dispatch_source_t source, dispatch_function_t handler);
/* Stops the timer for good: no later firing is delivered; a handler call already under way
 * (possibly just starting) still runs to its end. */
DISPATCH_EXPORT void dispatch_source_cancel(dispatch_source_t source);

DISPATCH_EXPORT void dispatch_set_context(dispatch_object_t object, void* context);
DISPATCH_EXPORT void* dispatch_get_context(dispatch_object_t object);
DISPATCH_EXPORT void dispatch_suspend(dispatch_object_t object);
DISPATCH_EXPORT void dispatch_resume(dispatch_object_t object);
DISPATCH_EXPORT void dispatch_retain(dispatch_object_t object);
/* A resumed, uncancelled source stays alive and firing after its last release, as on macOS. */
DISPATCH_EXPORT void dispatch_release(dispatch_object_t object);

#ifdef __cplusplus
}
#endif

#endif
