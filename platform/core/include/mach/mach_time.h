/* Mach absolute time. Ticks are nanoseconds (timebase 1/1). The clock is the real monotonic clock,
 * or the virtual clock of platform/VirtualClock.h while a test has it enabled. Reading it is
 * lock-free and allocation-free, so real-time threads may call it. */
#ifndef VANTREL_PLATFORM_MACH_TIME_H
#define VANTREL_PLATFORM_MACH_TIME_H

#include <mach/kern_return.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct mach_timebase_info {
    uint32_t numer;
    uint32_t denom;
};
typedef struct mach_timebase_info* mach_timebase_info_t;
typedef struct mach_timebase_info mach_timebase_info_data_t;

extern __attribute__((visibility("default"))) uint64_t mach_absolute_time(void);

/* Always { 1, 1 }; KERN_INVALID_ARGUMENT for a NULL pointer. The function shares its name with
 * the struct, as on macOS, which C++'s -Wshadow would otherwise flag in every includer. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
extern __attribute__((visibility("default"))) kern_return_t mach_timebase_info(mach_timebase_info_t info);
#pragma GCC diagnostic pop

#ifdef __cplusplus
}
#endif

#endif
