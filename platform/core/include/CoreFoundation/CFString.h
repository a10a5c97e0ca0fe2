/* Immutable CFString: UTF-8 storage, lengths and indices counted in UTF-16 units as on macOS.
 * Text converts to and from UTF-8, ASCII, ISO Latin 1 and Mac Roman; a character that the
 * encoding cannot hold fails the conversion, as on macOS. */
#ifndef VANTREL_PLATFORM_CFSTRING_H
#define VANTREL_PLATFORM_CFSTRING_H

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef UInt32 CFStringEncoding;

enum {
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingISOLatin1 = 0x0201,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100
};

typedef CFOptionFlags CFStringCompareFlags;

/* CFSTR("literal") gives an immortal constant string, one object per distinct text. Usable at
 * namespace scope in C++ and in any function in C (not in a C static initialiser). */
CF_EXPORT CFStringRef __CFStringMakeConstantString(const char* cStr);
#define CFSTR(cStr) __CFStringMakeConstantString("" cStr "")

CF_EXPORT CFTypeID CFStringGetTypeID(void);

/* The encoding of C strings in this system: UTF-8 here (macOS answers Mac Roman). */
CF_EXPORT CFStringEncoding CFStringGetSystemEncoding(void);

/* Creation fails (NULL) for text that is not valid in the given encoding, or for an encoding
 * outside the four above. */
CF_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                                CFStringEncoding encoding);
CF_EXPORT CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                              CFStringEncoding encoding, Boolean isExternalRepresentation);
CF_EXPORT CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef theString);

/* printf conversions plus "%@", which prints a CF object (a CFString as its text). */
CF_EXPORT CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions,
                                               CFStringRef format, ...);
CF_EXPORT CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef alloc, CFDictionaryRef formatOptions,
                                                           CFStringRef format, va_list arguments);

/* Literal comparison by UTF-16 units; no option flags are supported. */
CF_EXPORT CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                             CFStringCompareFlags compareOptions);

/* An array of the pieces between separators; a string without the separator gives itself. */
CF_EXPORT CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef alloc, CFStringRef theString,
                                                            CFStringRef separatorString);

/* Leading whitespace, optional sign, decimal digits up to the first other character; 0 when
 * there are no digits, INT_MAX or INT_MIN on overflow. */
CF_EXPORT SInt32 CFStringGetIntValue(CFStringRef str);

CF_EXPORT CFIndex CFStringGetLength(CFStringRef theString);
CF_EXPORT Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                                     CFStringEncoding encoding);
CF_EXPORT const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding);
CF_EXPORT CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);

CF_EXTERN_C_END

#endif
