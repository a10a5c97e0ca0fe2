// The audio object model shared by the hardware client interface and the
// server plug-in interface: object IDs, property addresses, classes,
// selectors and status codes, with the four-character values of macOS.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

// Numbers one object in the model; kAudioObjectUnknown (0) names none, and the hardware interface
// gives the system object 1. The number alone says nothing of the object's class: asking the
// object for kAudioObjectPropertyClass tells it.
typedef UInt32 AudioObjectID;
// A four-character code built with CA_FCC that names a class, such as 'adev' for a device or
// 'astr' for a stream; kAudioObjectClassIDWildcard, '****', matches any class.
typedef UInt32 AudioClassID;
// Names a property, again as a four-character code. One code can stand for different properties of
// different classes: 'dev#' is both the system's device list and a plug-in's, and 'lnam' is both
// kAudioObjectPropertyName and kAudioDevicePropertyDeviceNameCFString, so the object that is asked
// decides which is meant.
typedef UInt32 AudioObjectPropertySelector;
// The side of an object a property is asked on: global, input, output or play-through, each a
// four-character code, or '****' to match any of them.
typedef UInt32 AudioObjectPropertyScope;
// Picks one of several like properties within a scope. 0 is the main element, under both
// kAudioObjectPropertyElementMain and kAudioObjectPropertyElementMaster, and 0xFFFFFFFF is the
// wildcard that matches any element.
typedef UInt32 AudioObjectPropertyElement;

// The full name of one property, passed by pointer to every property call of the hardware
// interface; where listeners are added or removed, any of its three fields may hold its wildcard.
typedef struct AudioObjectPropertyAddress
{
    // For example, kAudioDevicePropertyStreamFormat asked in kAudioObjectPropertyScopeOutput at
    // element 0 reads the format of a device's first output stream.
    AudioObjectPropertySelector mSelector;
    // With the selector it tells the sides apart: the same 'sfmt' asked of a device in the input
    // scope reads its first input stream's format, and in the output scope its first output
    // stream's.
    AudioObjectPropertyScope mScope;
    // kAudioObjectPropertyElementMain (0) names the main element; the element wildcard is a typed
    // constant in C++ and a cast macro of the same value in C.
    AudioObjectPropertyElement mElement;
} AudioObjectPropertyAddress;

// Status codes.
CA_CONSTANT(OSStatus, kAudioHardwareNoError, 0)
CA_CONSTANT(OSStatus, kAudioHardwareNotRunningError, CA_FCC('s', 't', 'o', 'p'))
CA_CONSTANT(OSStatus, kAudioHardwareUnspecifiedError, CA_FCC('w', 'h', 'a', 't'))
CA_CONSTANT(OSStatus, kAudioHardwareUnknownPropertyError, CA_FCC('w', 'h', 'o', '?'))
CA_CONSTANT(OSStatus, kAudioHardwareBadPropertySizeError, CA_FCC('!', 's', 'i', 'z'))
CA_CONSTANT(OSStatus, kAudioHardwareIllegalOperationError, CA_FCC('n', 'o', 'p', 'e'))
CA_CONSTANT(OSStatus, kAudioHardwareBadObjectError, CA_FCC('!', 'o', 'b', 'j'))
CA_CONSTANT(OSStatus, kAudioHardwareBadDeviceError, CA_FCC('!', 'd', 'e', 'v'))
CA_CONSTANT(OSStatus, kAudioHardwareBadStreamError, CA_FCC('!', 's', 't', 'r'))
CA_CONSTANT(OSStatus, kAudioHardwareUnsupportedOperationError, CA_FCC('u', 'n', 'o', 'p'))
CA_CONSTANT(OSStatus, kAudioHardwareNotReadyError, CA_FCC('n', 'r', 'd', 'y'))
CA_CONSTANT(OSStatus, kAudioDeviceUnsupportedFormatError, CA_FCC('!', 'd', 'a', 't'))
CA_CONSTANT(OSStatus, kAudioDevicePermissionsError, CA_FCC('!', 'h', 'o', 'g'))

// Objects, scopes and elements.
CA_CONSTANT(AudioObjectID, kAudioObjectUnknown, 0)
CA_CONSTANT(AudioObjectPropertyScope, kAudioObjectPropertyScopeGlobal, CA_FCC('g', 'l', 'o', 'b'))
CA_CONSTANT(AudioObjectPropertyScope, kAudioObjectPropertyScopeInput, CA_FCC('i', 'n', 'p', 't'))
CA_CONSTANT(AudioObjectPropertyScope, kAudioObjectPropertyScopeOutput, CA_FCC('o', 'u', 't', 'p'))
CA_CONSTANT(AudioObjectPropertyScope, kAudioObjectPropertyScopePlayThrough, CA_FCC('p', 't', 'r', 'u'))
CA_CONSTANT(AudioObjectPropertyElement, kAudioObjectPropertyElementMain, 0)
CA_CONSTANT(AudioObjectPropertyElement, kAudioObjectPropertyElementMaster, 0)
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertySelectorWildcard, CA_FCC('*', '*', '*', '*'))
CA_CONSTANT(AudioObjectPropertyScope, kAudioObjectPropertyScopeWildcard, CA_FCC('*', '*', '*', '*'))
#ifdef __cplusplus
CA_CONSTANT(AudioObjectPropertyElement, kAudioObjectPropertyElementWildcard, 0xFFFFFFFFU)
#else
#define kAudioObjectPropertyElementWildcard ((AudioObjectPropertyElement)0xFFFFFFFFU)
#endif
CA_CONSTANT(AudioClassID, kAudioObjectClassIDWildcard, CA_FCC('*', '*', '*', '*'))

// AudioObject.
CA_CONSTANT(AudioClassID, kAudioObjectClassID, CA_FCC('a', 'o', 'b', 'j'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyBaseClass, CA_FCC('b', 'c', 'l', 's'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyClass, CA_FCC('c', 'l', 'a', 's'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyOwner, CA_FCC('s', 't', 'd', 'v'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyName, CA_FCC('l', 'n', 'a', 'm'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyModelName, CA_FCC('l', 'm', 'o', 'd'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyManufacturer, CA_FCC('l', 'm', 'a', 'k'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyElementName, CA_FCC('l', 'c', 'h', 'n'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyElementCategoryName, CA_FCC('l', 'c', 'c', 'n'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyElementNumberName, CA_FCC('l', 'c', 'n', 'n'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyOwnedObjects, CA_FCC('o', 'w', 'n', 'd'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyIdentify, CA_FCC('i', 'd', 'e', 'n'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertySerialNumber, CA_FCC('s', 'n', 'u', 'm'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyFirmwareVersion, CA_FCC('f', 'w', 'v', 'n'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyControlList, CA_FCC('c', 't', 'r', 'l'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyCustomPropertyInfoList, CA_FCC('c', 'u', 's', 't'))

// AudioPlugIn.
CA_CONSTANT(AudioClassID, kAudioPlugInClassID, CA_FCC('a', 'p', 'l', 'g'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioPlugInPropertyBundleID, CA_FCC('p', 'i', 'i', 'd'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioPlugInPropertyDeviceList, CA_FCC('d', 'e', 'v', '#'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioPlugInPropertyTranslateUIDToDevice, CA_FCC('u', 'i', 'd', 'd'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioPlugInPropertyBoxList, CA_FCC('b', 'o', 'x', '#'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioPlugInPropertyTranslateUIDToBox, CA_FCC('u', 'i', 'd', 'b'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioPlugInPropertyClockDeviceList, CA_FCC('c', 'l', 'k', '#'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioPlugInPropertyTranslateUIDToClockDevice, CA_FCC('u', 'i', 'd', 'c'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioPlugInPropertyResourceBundle, CA_FCC('r', 's', 'r', 'c'))

// AudioBox and AudioTransportManager classes (no properties used here).
CA_CONSTANT(AudioClassID, kAudioBoxClassID, CA_FCC('a', 'b', 'o', 'x'))
CA_CONSTANT(AudioClassID, kAudioTransportManagerClassID, CA_FCC('t', 'r', 'p', 'm'))

// AudioDevice.
CA_CONSTANT(AudioClassID, kAudioDeviceClassID, CA_FCC('a', 'd', 'e', 'v'))

CA_CONSTANT(UInt32, kAudioDeviceTransportTypeUnknown, 0)
CA_CONSTANT(UInt32, kAudioDeviceTransportTypeBuiltIn, CA_FCC('b', 'l', 't', 'n'))
CA_CONSTANT(UInt32, kAudioDeviceTransportTypeAggregate, CA_FCC('g', 'r', 'u', 'p'))
CA_CONSTANT(UInt32, kAudioDeviceTransportTypeVirtual, CA_FCC('v', 'i', 'r', 't'))
CA_CONSTANT(UInt32, kAudioDeviceTransportTypePCI, CA_FCC('p', 'c', 'i', ' '))
CA_CONSTANT(UInt32, kAudioDeviceTransportTypeUSB, CA_FCC('u', 's', 'b', ' '))

CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyConfigurationApplication, CA_FCC('c', 'a', 'p', 'p'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyDeviceUID, CA_FCC('u', 'i', 'd', ' '))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyModelUID, CA_FCC('m', 'u', 'i', 'd'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyTransportType, CA_FCC('t', 'r', 'a', 'n'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyRelatedDevices, CA_FCC('a', 'k', 'i', 'n'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyClockDomain, CA_FCC('c', 'l', 'k', 'd'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyDeviceIsAlive, CA_FCC('l', 'i', 'v', 'n'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyDeviceIsRunning, CA_FCC('g', 'o', 'i', 'n'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyDeviceCanBeDefaultDevice, CA_FCC('d', 'f', 'l', 't'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyDeviceCanBeDefaultSystemDevice, CA_FCC('s', 'f', 'l', 't'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyLatency, CA_FCC('l', 't', 'n', 'c'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyStreams, CA_FCC('s', 't', 'm', '#'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertySafetyOffset, CA_FCC('s', 'a', 'f', 't'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyNominalSampleRate, CA_FCC('n', 's', 'r', 't'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyAvailableNominalSampleRates, CA_FCC('n', 's', 'r', '#'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyIcon, CA_FCC('i', 'c', 'o', 'n'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyIsHidden, CA_FCC('h', 'i', 'd', 'n'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyPreferredChannelsForStereo, CA_FCC('d', 'c', 'h', '2'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyPreferredChannelLayout, CA_FCC('s', 'r', 'n', 'd'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyClockIsStable, CA_FCC('c', 's', 't', 'b'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyZeroTimeStampPeriod, CA_FCC('r', 'i', 'n', 'g'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyClockAlgorithm, CA_FCC('c', 'l', 'o', 'k'))

// AudioStream.
CA_CONSTANT(AudioClassID, kAudioStreamClassID, CA_FCC('a', 's', 't', 'r'))

CA_CONSTANT(UInt32, kAudioStreamTerminalTypeUnknown, 0)
CA_CONSTANT(UInt32, kAudioStreamTerminalTypeLine, CA_FCC('l', 'i', 'n', 'e'))
CA_CONSTANT(UInt32, kAudioStreamTerminalTypeDigitalAudioInterface, CA_FCC('s', 'p', 'd', 'f'))
CA_CONSTANT(UInt32, kAudioStreamTerminalTypeSpeaker, CA_FCC('s', 'p', 'k', 'r'))
CA_CONSTANT(UInt32, kAudioStreamTerminalTypeHeadphones, CA_FCC('h', 'd', 'p', 'h'))
CA_CONSTANT(UInt32, kAudioStreamTerminalTypeMicrophone, CA_FCC('m', 'i', 'c', 'r'))

CA_CONSTANT(AudioObjectPropertySelector, kAudioStreamPropertyIsActive, CA_FCC('s', 'a', 'c', 't'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioStreamPropertyDirection, CA_FCC('s', 'd', 'i', 'r'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioStreamPropertyTerminalType, CA_FCC('t', 'e', 'r', 'm'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioStreamPropertyStartingChannel, CA_FCC('s', 'c', 'h', 'n'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioStreamPropertyLatency, CA_FCC('l', 't', 'n', 'c'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioStreamPropertyVirtualFormat, CA_FCC('s', 'f', 'm', 't'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioStreamPropertyAvailableVirtualFormats, CA_FCC('s', 'f', 'm', 'a'))
CA_CONSTANT(AudioObjectPropertySelector, kAudioStreamPropertyPhysicalFormat, CA_FCC('p', 'f', 't', ' '))
CA_CONSTANT(AudioObjectPropertySelector, kAudioStreamPropertyAvailablePhysicalFormats, CA_FCC('p', 'f', 't', 'a'))

typedef struct AudioStreamRangedDescription
{
    // One format a stream can take, as listed by kAudioStreamPropertyAvailableVirtualFormats or
    // kAudioStreamPropertyAvailablePhysicalFormats; the range below gives the sample rates it
    // holds for.
    AudioStreamBasicDescription mFormat;
    // The lowest and highest sample rate at which mFormat applies; a range whose minimum equals
    // its maximum names a single fixed rate.
    AudioValueRange mSampleRateRange;
} AudioStreamRangedDescription;

#ifdef __cplusplus
// Three UInt32 fields with no padding make 12 bytes; the build fails if a change adds a field or
// padding, so addresses passed across the C interface keep this layout.
static_assert(sizeof(AudioObjectPropertyAddress) == 12, "AudioObjectPropertyAddress layout");
// Fixes the ranged description at 56 bytes, the format followed directly by the range, so an array
// of them reads as packed records; a change in the size of either member's type stops the build.
static_assert(sizeof(AudioStreamRangedDescription) == 56, "AudioStreamRangedDescription layout");
#endif
