/*
 * Asks the system audio object to translate a UID into a device, passing the UID as a CFString
 * qualifier; the result is 0 when the lookup fails.
 */
#include "plugin_host/DeviceLookup.h"

#include <CoreFoundation/CoreFoundation.h>

AudioObjectID deviceForUid (const juce::String& uid)
{
    CFStringRef string = CFStringCreateWithCString (kCFAllocatorDefault, uid.toRawUTF8(), kCFStringEncodingUTF8);
    const AudioObjectPropertyAddress address { kAudioHardwarePropertyTranslateUIDToDevice,
                                               kAudioObjectPropertyScopeGlobal,
                                               kAudioObjectPropertyElementMain };
    AudioObjectID device = 0;
    UInt32 size = sizeof (device);
    const auto status = AudioObjectGetPropertyData (kAudioObjectSystemObject, &address, sizeof (string), &string, &size, &device);
    // The qualifier is released whether or not the lookup succeeded.
    CFRelease (string);
    return status == noErr ? device : 0;
}
