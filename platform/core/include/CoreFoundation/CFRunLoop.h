/* CFRunLoop, only as the type that Core Audio's kAudioHardwarePropertyRunLoop carries. The
 * stand-in has no run loops: notifications are delivered on the audio server's own thread. */
#ifndef VANTREL_PLATFORM_CFRUNLOOP_H
#define VANTREL_PLATFORM_CFRUNLOOP_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef struct __CFRunLoop* CFRunLoopRef;

CF_EXTERN_C_END

#endif
