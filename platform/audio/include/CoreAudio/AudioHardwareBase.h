// The audio object model shared by the hardware client interface and the
// server plug-in interface: object IDs, property addresses, classes,
// selectors and status codes, with the four-character values of macOS.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

typedef UInt32 AudioObjectID;
typedef UInt32 AudioClassID;
typedef UInt32 AudioObjectPropertySelector;
typedef UInt32 AudioObjectPropertyScope;
typedef UInt32 AudioObjectPropertyElement;

typedef struct AudioObjectPropertyAddress
{
    AudioObjectPropertySelector mSelector;
    AudioObjectPropertyScope mScope;
    AudioObjectPropertyElement mElement;
} AudioObjectPropertyAddress;

// Status codes.
CA_CONSTANT(OSStatus, kAudioHardwareNoError, 0)
CA_CONSTANT(OSStatus, kAudioHardwareNotRunningError, CA_FOURCC("stop"))
CA_CONSTANT(OSStatus, kAudioHardwareUnspecifiedError, CA_FOURCC("what"))
CA_CONSTANT(OSStatus, kAudioHardwareUnknownPropertyError, CA_FOURCC("who?"))
CA_CONSTANT(OSStatus, kAudioHardwareBadPropertySizeError, CA_FOURCC("!siz"))
CA_CONSTANT(OSStatus, kAudioHardwareIllegalOperationError, CA_FOURCC("nope"))
CA_CONSTANT(OSStatus, kAudioHardwareBadObjectError, CA_FOURCC("!obj"))
CA_CONSTANT(OSStatus, kAudioHardwareBadDeviceError, CA_FOURCC("!dev"))
CA_CONSTANT(OSStatus, kAudioHardwareBadStreamError, CA_FOURCC("!str"))
CA_CONSTANT(OSStatus, kAudioHardwareUnsupportedOperationError, CA_FOURCC("unop"))
CA_CONSTANT(OSStatus, kAudioHardwareNotReadyError, CA_FOURCC("nrdy"))
CA_CONSTANT(OSStatus, kAudioDeviceUnsupportedFormatError, CA_FOURCC("!dat"))
CA_CONSTANT(OSStatus, kAudioDevicePermissionsError, CA_FOURCC("!hog"))

// Objects, scopes and elements.
CA_CONSTANT(AudioObjectID, kAudioObjectUnknown, 0)
CA_CONSTANT(AudioObjectPropertyScope, kAudioObjectPropertyScopeGlobal, CA_FOURCC("glob"))
CA_CONSTANT(AudioObjectPropertyScope, kAudioObjectPropertyScopeInput, CA_FOURCC("inpt"))
CA_CONSTANT(AudioObjectPropertyScope, kAudioObjectPropertyScopeOutput, CA_FOURCC("outp"))
CA_CONSTANT(AudioObjectPropertyScope, kAudioObjectPropertyScopePlayThrough, CA_FOURCC("ptru"))
CA_CONSTANT(AudioObjectPropertyElement, kAudioObjectPropertyElementMain, 0)
CA_CONSTANT(AudioObjectPropertyElement, kAudioObjectPropertyElementMaster, 0)
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertySelectorWildcard, CA_FOURCC("****"))
CA_CONSTANT(AudioObjectPropertyScope, kAudioObjectPropertyScopeWildcard, CA_FOURCC("****"))
CA_CONSTANT(AudioObjectPropertyElement, kAudioObjectPropertyElementWildcard, 0xFFFFFFFFU)
CA_CONSTANT(AudioClassID, kAudioObjectClassIDWildcard, CA_FOURCC("****"))

// AudioObject.
CA_CONSTANT(AudioClassID, kAudioObjectClassID, CA_FOURCC("aobj"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyBaseClass, CA_FOURCC("bcls"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyClass, CA_FOURCC("clas"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyOwner, CA_FOURCC("stdv"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyName, CA_FOURCC("lnam"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyModelName, CA_FOURCC("lmod"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyManufacturer, CA_FOURCC("lmak"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyElementName, CA_FOURCC("lchn"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyElementCategoryName, CA_FOURCC("lccn"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyElementNumberName, CA_FOURCC("lcnn"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyOwnedObjects, CA_FOURCC("ownd"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyIdentify, CA_FOURCC("iden"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertySerialNumber, CA_FOURCC("snum"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyFirmwareVersion, CA_FOURCC("fwvn"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyControlList, CA_FOURCC("ctrl"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioObjectPropertyCustomPropertyInfoList, CA_FOURCC("cust"))

// AudioPlugIn.
CA_CONSTANT(AudioClassID, kAudioPlugInClassID, CA_FOURCC("aplg"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioPlugInPropertyBundleID, CA_FOURCC("piid"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioPlugInPropertyDeviceList, CA_FOURCC("dev#"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioPlugInPropertyTranslateUIDToDevice, CA_FOURCC("uidd"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioPlugInPropertyBoxList, CA_FOURCC("box#"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioPlugInPropertyTranslateUIDToBox, CA_FOURCC("uidb"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioPlugInPropertyClockDeviceList, CA_FOURCC("clk#"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioPlugInPropertyTranslateUIDToClockDevice, CA_FOURCC("uidc"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioPlugInPropertyResourceBundle, CA_FOURCC("rsrc"))

// AudioBox and AudioTransportManager classes (no properties used here).
CA_CONSTANT(AudioClassID, kAudioBoxClassID, CA_FOURCC("abox"))
CA_CONSTANT(AudioClassID, kAudioTransportManagerClassID, CA_FOURCC("trpm"))

// AudioDevice.
CA_CONSTANT(AudioClassID, kAudioDeviceClassID, CA_FOURCC("adev"))

CA_CONSTANT(UInt32, kAudioDeviceTransportTypeUnknown, 0)
CA_CONSTANT(UInt32, kAudioDeviceTransportTypeBuiltIn, CA_FOURCC("bltn"))
CA_CONSTANT(UInt32, kAudioDeviceTransportTypeAggregate, CA_FOURCC("grup"))
CA_CONSTANT(UInt32, kAudioDeviceTransportTypeVirtual, CA_FOURCC("virt"))
CA_CONSTANT(UInt32, kAudioDeviceTransportTypePCI, CA_FOURCC("pci "))
CA_CONSTANT(UInt32, kAudioDeviceTransportTypeUSB, CA_FOURCC("usb "))

CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyConfigurationApplication, CA_FOURCC("capp"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyDeviceUID, CA_FOURCC("uid "))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyModelUID, CA_FOURCC("muid"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyTransportType, CA_FOURCC("tran"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyRelatedDevices, CA_FOURCC("akin"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyClockDomain, CA_FOURCC("clkd"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyDeviceIsAlive, CA_FOURCC("livn"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyDeviceIsRunning, CA_FOURCC("goin"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyDeviceCanBeDefaultDevice, CA_FOURCC("dflt"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyDeviceCanBeDefaultSystemDevice, CA_FOURCC("sflt"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyLatency, CA_FOURCC("ltnc"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyStreams, CA_FOURCC("stm#"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertySafetyOffset, CA_FOURCC("saft"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyNominalSampleRate, CA_FOURCC("nsrt"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyAvailableNominalSampleRates, CA_FOURCC("nsr#"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyIcon, CA_FOURCC("icon"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyIsHidden, CA_FOURCC("hidn"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyPreferredChannelsForStereo, CA_FOURCC("dch2"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyPreferredChannelLayout, CA_FOURCC("srnd"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyClockIsStable, CA_FOURCC("cstb"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyZeroTimeStampPeriod, CA_FOURCC("ring"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioDevicePropertyClockAlgorithm, CA_FOURCC("clok"))

// AudioStream.
CA_CONSTANT(AudioClassID, kAudioStreamClassID, CA_FOURCC("astr"))

CA_CONSTANT(UInt32, kAudioStreamTerminalTypeUnknown, 0)
CA_CONSTANT(UInt32, kAudioStreamTerminalTypeLine, CA_FOURCC("line"))
CA_CONSTANT(UInt32, kAudioStreamTerminalTypeDigitalAudioInterface, CA_FOURCC("spdf"))
CA_CONSTANT(UInt32, kAudioStreamTerminalTypeSpeaker, CA_FOURCC("spkr"))
CA_CONSTANT(UInt32, kAudioStreamTerminalTypeHeadphones, CA_FOURCC("hdph"))
CA_CONSTANT(UInt32, kAudioStreamTerminalTypeMicrophone, CA_FOURCC("micr"))

CA_CONSTANT(AudioObjectPropertySelector, kAudioStreamPropertyIsActive, CA_FOURCC("sact"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioStreamPropertyDirection, CA_FOURCC("sdir"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioStreamPropertyTerminalType, CA_FOURCC("term"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioStreamPropertyStartingChannel, CA_FOURCC("schn"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioStreamPropertyLatency, CA_FOURCC("ltnc"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioStreamPropertyVirtualFormat, CA_FOURCC("sfmt"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioStreamPropertyAvailableVirtualFormats, CA_FOURCC("sfma"))
CA_CONSTANT(AudioObjectPropertySelector, kAudioStreamPropertyPhysicalFormat, CA_FOURCC("pft "))
CA_CONSTANT(AudioObjectPropertySelector, kAudioStreamPropertyAvailablePhysicalFormats, CA_FOURCC("pfta"))

typedef struct AudioStreamRangedDescription
{
    AudioStreamBasicDescription mFormat;
    AudioValueRange mSampleRateRange;
} AudioStreamRangedDescription;

#ifdef __cplusplus
static_assert(sizeof(AudioObjectPropertyAddress) == 12, "AudioObjectPropertyAddress layout");
static_assert(sizeof(AudioStreamRangedDescription) == 56, "AudioStreamRangedDescription layout");
#endif
