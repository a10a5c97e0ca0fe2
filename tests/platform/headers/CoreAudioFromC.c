/* A C11 client of the platform headers, as ordinary open-source Core Audio programs are written:
 * the umbrella header alone, four-character constants in switch cases and static initialisers,
 * the older device names, property listeners and the run-loop property. It builds with every C
 * compiler the project knows (-Wall -Wextra -Werror) and, linked with the simulated server, runs
 * a few calls to show that the declarations reach the implementation. */
#include <CoreAudio/CoreAudio.h>

#include <AvailabilityMacros.h>
#include <CoreAudio/AudioServerPlugIn.h>
#include <CoreServices/CoreServices.h>

#include <stdio.h>
#include <string.h>

/* Values checked against macOS's at compile time. */
_Static_assert(kAudioHardwarePropertyDevices == 0x64657623, "dev#");
_Static_assert(kAudioHardwarePropertyDefaultInputDevice == 0x64496E20, "dIn ");
_Static_assert(kAudioHardwarePropertyDefaultOutputDevice == 0x644F7574, "dOut");
_Static_assert(kAudioHardwarePropertyDefaultSystemOutputDevice == 0x734F7574, "sOut");
_Static_assert(kAudioHardwarePropertyRunLoop == 0x726E6C70, "rnlp");
_Static_assert(kAudioDevicePropertyStreamConfiguration == 0x736C6179, "slay");
_Static_assert(kAudioDevicePropertyStreamFormat == 0x73666D74, "sfmt");
_Static_assert(kAudioDevicePropertyBufferFrameSize == 0x6673697A, "fsiz");
_Static_assert(kAudioDevicePropertyBufferFrameSizeRange == 0x66737A23, "fsz#");
_Static_assert(kAudioDeviceProcessorOverload == 0x6F766572, "over");
_Static_assert(kAudioDevicePropertyHogMode == 0x6F696E6B, "oink");
_Static_assert(kAudioDevicePropertyMute == 0x6D757465, "mute");
_Static_assert(kAudioDevicePropertyScopeInput == 0x696E7074, "inpt");
_Static_assert(kAudioDevicePropertyScopeOutput == 0x6F757470, "outp");
_Static_assert(kAudioDevicePropertyScopePlayThrough == 0x70747275, "ptru");
_Static_assert(kAudioHardwareUnknownPropertyError == 0x77686F3F, "who?");
_Static_assert(kAudioHardwareBadPropertySizeError == 0x2173697A, "!siz");
_Static_assert(kAudioFormatLinearPCM == 0x6C70636D, "lpcm");
_Static_assert(kAudioObjectPropertyElementWildcard == 0xFFFFFFFFu, "wildcard element");
_Static_assert(kAudioFormatFlagsAreAllClear == 0x80000000u, "all clear");
_Static_assert(kAudioServerPlugInIOOperationWriteMix == 0x72697465, "rite");
/* Zero is the value main compares every default-device answer against. */
_Static_assert(kAudioDeviceUnknown == 0, "unknown device");
/* Both encodings are used in main, where a Latin-1 string is converted to MacRoman. */
_Static_assert(kCFStringEncodingMacRoman == 0 && kCFStringEncodingISOLatin1 == 0x0201, "encodings");
/* Sizes on a 64-bit target: three UInt32 make 12 bytes; one Float64 and eight UInt32 make 40; a
   UInt32 count padded to 8 plus one 16-byte AudioBuffer makes 24. */
_Static_assert(sizeof(AudioClassDescription) == 12, "AudioClassDescription");
_Static_assert(sizeof(AudioStreamBasicDescription) == 40, "AudioStreamBasicDescription");
_Static_assert(sizeof(AudioBufferList) == 24, "AudioBufferList");
_Static_assert(sizeof(AudioTimeStamp) == 64, "AudioTimeStamp");
/* The macros encode 10.5 as 1050 and 10.15 as 101500, so they also order correctly in the
   preprocessor check below. */
_Static_assert(MAC_OS_X_VERSION_10_5 == 1050 && MAC_OS_X_VERSION_10_15 == 101500, "10.x");
_Static_assert(MAC_OS_X_VERSION_MAX_ALLOWED >= MAC_OS_X_VERSION_10_15, "current SDK");
#if MAC_OS_X_VERSION_MIN_REQUIRED < MAC_OS_X_VERSION_10_5
#error "preprocessor comparisons work on the version macros"
#endif

/* The system object's device list, used both to read its data size and to add and remove a
   listener. */
static const AudioObjectPropertyAddress kDevicesAddress = { kAudioHardwarePropertyDevices,
                                                            kAudioObjectPropertyScopeGlobal,
                                                            kAudioObjectPropertyElementMain };
/* The default-device selectors main asks for; each must answer the unknown device. */
static const AudioObjectPropertySelector kAsked[] = { kAudioHardwarePropertyDefaultInputDevice,
                                                      kAudioHardwarePropertyDefaultOutputDevice,
                                                      kAudioHardwarePropertyDefaultSystemOutputDevice };
/* A static initialiser, so the class IDs must be constant expressions in C. */
static const AudioClassDescription kClass = { kAudioDeviceClassID, kAudioStreamClassID, 0 };
/* Stereo packed float at 48 kHz: 2 channels of 4 bytes give 8 bytes per frame, and one frame per
   packet gives 8 bytes per packet. */
static const AudioStreamBasicDescription kFormat = { 48000.0, kAudioFormatLinearPCM,
                                                     kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked,
                                                     8, 1, 8, 2, 32, 0 };

/* Four-character constants as case labels compile only if each is an integer constant expression,
   and two equal values would be a duplicate-case error. */
static const char* name(AudioObjectPropertySelector selector)
{
    switch (selector)
    {
        case kAudioHardwarePropertyDefaultInputDevice: return "default input";
        case kAudioHardwarePropertyDefaultOutputDevice: return "default output";
        case kAudioHardwarePropertyDefaultSystemOutputDevice: return "default system output";
        case kAudioDevicePropertyStreamConfiguration: return "stream configuration";
        case kAudioDeviceProcessorOverload: return "overload";
        default: return "other";
    }
}

/* Every parameter is cast to void because -Wextra with -Werror rejects unused ones. */
static OSStatus listener(AudioObjectID object, UInt32 count, const AudioObjectPropertyAddress* addresses, void* data)
{
    (void) object;
    (void) count;
    (void) addresses;
    (void) data;
    return noErr;
}

int main(void)
{
    int failures = 0;
    /* Counts kAsked's elements, three here, without a separate constant. */
    for (size_t i = 0; i < sizeof kAsked / sizeof kAsked[0]; ++i)
    {
        AudioDeviceID device = kAudioDeviceUnknown;
        /* size is in-out: the buffer's size going in and the bytes written coming out. */
        UInt32 size = sizeof device;
        AudioObjectPropertyAddress address = { kAsked[i], kAudioObjectPropertyScopeGlobal,
                                               kAudioObjectPropertyElementMain };
        /* No driver is loaded: every default is the unknown device. */
        if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, NULL, &size, &device) != noErr
            || device != kAudioDeviceUnknown)
        {
            printf("%s: unexpected answer\n", name(kAsked[i]));
            ++failures;
        }
    }

    /* With no driver the device list is empty, so its data size must be zero. */
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &kDevicesAddress, 0, NULL, &size) != noErr
        || size != 0)
        ++failures;

    CFRunLoopRef runLoop = NULL;
    const AudioObjectPropertyAddress runLoopAddress = { kAudioHardwarePropertyRunLoop,
                                                        kAudioObjectPropertyScopeGlobal,
                                                        kAudioObjectPropertyElementMain };
    /* Sets the run-loop property to NULL; any status other than noErr counts as a failure. */
    if (AudioObjectSetPropertyData(kAudioObjectSystemObject, &runLoopAddress, 0, NULL, sizeof runLoop, &runLoop)
        != noErr)
        ++failures;

    /* Removal must succeed for the same address, listener and client data that were added; the ||
       stops at the first failing call. */
    if (AudioObjectAddPropertyListener(kAudioObjectSystemObject, &kDevicesAddress, listener, NULL) != noErr
        || AudioObjectRemovePropertyListener(kAudioObjectSystemObject, &kDevicesAddress, listener, NULL) != noErr)
        ++failures;

    /* Mute is a device property, so asking the system object for it must give the unknown-property
       error, not noErr or a size error. */
    const AudioObjectPropertyAddress unknown = { kAudioDevicePropertyMute, kAudioDevicePropertyScopeOutput,
                                                 kAudioObjectPropertyElementMain };
    UInt32 mute = 0;
    size = sizeof mute;
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &unknown, 0, NULL, &size, &mute)
        != kAudioHardwareUnknownPropertyError)
        ++failures;

    /* Sixteen bytes leave ample room for the converted four-character text and its terminator. */
    char text[16];
    /* Converts a Latin-1 string to MacRoman and compares the result with the bytes expected in
       MacRoman. */
    CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, "caf\xE9", kCFStringEncodingISOLatin1);
    if (string == NULL || ! CFStringGetCString(string, text, sizeof text, kCFStringEncodingMacRoman)
        || strcmp(text, "caf\x8E") != 0)
        ++failures;
    /* Creation can fail, so the string is released only when it exists. */
    if (string != NULL)
        CFRelease(string);

    /* Also checks that the static initialisers kept their values, that the system encoding is
       UTF-8 and that the clock reads nonzero. */
    if (kClass.mType != kAudioDeviceClassID || kFormat.mFormatID != kAudioFormatLinearPCM
        || CFStringGetSystemEncoding() != kCFStringEncodingUTF8 || mach_absolute_time() == 0)
        ++failures;

    if (failures != 0)
        printf("%d failures\n", failures);
    /* Exit status is 0 only when no check failed; the printed count is for the log. */
    return failures == 0 ? 0 : 1;
}
