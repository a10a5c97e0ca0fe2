/* Core of the CoreFoundation subset: object references, retain/release, type IDs, equality.
 *
 * Every object of the subset starts with a common header (type ID and an atomic reference count),
 * so CFGetTypeID, CFRetain and CFRelease work on any of them from any thread. Constant objects
 * (CFSTR literals, constant UUIDs) are immortal: retain and release leave them alone.
 * As on macOS, passing NULL to CFRetain, CFRelease, CFGetTypeID or CFEqual is a fatal error. */
#ifndef VANTREL_PLATFORM_CFBASE_H
#define VANTREL_PLATFORM_CFBASE_H

#include <MacTypes.h>
#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
#define CF_EXTERN_C_BEGIN extern "C" {
#define CF_EXTERN_C_END }
#else
#define CF_EXTERN_C_BEGIN
#define CF_EXTERN_C_END
#endif

#define CF_EXPORT extern __attribute__((visibility("default")))

CF_EXTERN_C_BEGIN

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef signed long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;

typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef struct __CFString* CFMutableStringRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef CFTypeRef CFPropertyListRef;

typedef enum {
    kCFCompareLessThan = -1L,
    kCFCompareEqualTo = 0,
    kCFCompareGreaterThan = 1
} CFComparisonResult;

typedef struct {
    CFIndex location;
    CFIndex length;
} CFRange;

enum { kCFNotFound = -1 };

/* Allocators are accepted for signature compatibility and otherwise ignored; all are NULL. */
CF_EXPORT const CFAllocatorRef kCFAllocatorDefault;
CF_EXPORT const CFAllocatorRef kCFAllocatorSystemDefault;

CF_EXPORT CFTypeRef CFRetain(CFTypeRef cf);
CF_EXPORT void CFRelease(CFTypeRef cf);
CF_EXPORT CFIndex CFGetRetainCount(CFTypeRef cf);
CF_EXPORT CFTypeID CFGetTypeID(CFTypeRef cf);
CF_EXPORT Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);

CF_EXTERN_C_END

#endif
