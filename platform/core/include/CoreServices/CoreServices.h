/* Umbrella of the services below Core Audio: on macOS it brings in the basic types,
 * CoreFoundation and the version macros; here it brings in the stand-in's subset of them. */
#ifndef VANTREL_PLATFORM_CORESERVICES_H
#define VANTREL_PLATFORM_CORESERVICES_H

#include <AvailabilityMacros.h>
#include <CoreFoundation/CoreFoundation.h>
#include <MacTypes.h>
#include <mach/mach_time.h>

#endif
