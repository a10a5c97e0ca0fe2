/*
 * Implements the fake AudioServerPlugIn driver declared in FakeDriver.h. The constructor fills a
 * function table with the free functions below, and each entry gets the driver reference back,
 * which self() turns into the FakeDriver. HasProperty, GetPropertyDataSize and GetPropertyData all
 * build their answer through valueOf as a byte vector, so a reported size always matches the data
 * later copied. Initialize must run before a rate is set or removeDevice is called, since both
 * call through the host it stores. The IO entries keep start/stop counts and the anchor time,
 * write an input ramp, and record each WriteMix buffer under writesMutex.
 */
#include "FakeDriver.h"

#include <mach/mach_time.h>

#include <cstring>

namespace
{

// The reference handed out is &interface, and interface sits at the start of the struct, so the
// same address is the FakeDriver itself.
FakeDriver* self(void* driver)
{
    return reinterpret_cast<FakeDriver*>(driver);
}

// Copies the raw bytes of any object, so value() can turn a Float64 rate into 8 bytes or an
// AudioObjectID into 4.
std::vector<char> bytesOf(const void* data, size_t size)
{
    const auto* p = static_cast<const char*>(data);
    return std::vector<char>(p, p + size);
}

template <typename T>
std::vector<char> value(const T& v)
{
    return bytesOf(&v, sizeof v);
}

AudioStreamBasicDescription formatOf(const FakeDriver& d)
{
    AudioStreamBasicDescription f {};
    f.mSampleRate = d.rate.load();
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
    // Packed native floats, one frame per packet: with the default 2 channels a frame is 4 × 2 = 8
    // bytes.
    f.mBytesPerPacket = f.mBytesPerFrame = 4 * d.channels;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = d.channels;
    f.mBitsPerChannel = 32;
    return f;
}

// The value of a property, or false when the object does not have it.
bool valueOf(FakeDriver& d, AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qualifierSize,
             const void* qualifier, std::vector<char>& out)
{
    // Both flags go false once removeDevice clears alive, so the device and its streams stop
    // reporting any property. The plug-in object (1) keeps answering.
    const bool device = id == FakeDriver::kDevice && d.alive.load();
    const bool stream = (id == FakeDriver::kInputStream || id == FakeDriver::kOutputStream) && d.alive.load();
    switch (a.mSelector)
    {
        case kAudioObjectPropertyClass:
            if (id == kAudioObjectPlugInObject)
                out = value(kAudioPlugInClassID);
            else if (device)
                out = value(kAudioDeviceClassID);
            else if (stream)
                out = value(kAudioStreamClassID);
            else
                return false;
            return true;
        case kAudioObjectPropertyOwner:
            // The ownership chain is plug-in, then device, then both streams; the plug-in itself
            // reports no owner.
            if (id == kAudioObjectPlugInObject)
                out = value(kAudioObjectUnknown);
            else if (device)
                out = value(AudioObjectID(kAudioObjectPlugInObject));
            else if (stream)
                out = value(FakeDriver::kDevice);
            else
                return false;
            return true;
        case kAudioPlugInPropertyDeviceList:
            if (id != kAudioObjectPlugInObject)
                return false;
            // After removal the list is empty, so its size is 0 rather than the property
            // disappearing.
            out = d.alive.load() ? value(FakeDriver::kDevice) : std::vector<char>();
            return true;
        case kAudioPlugInPropertyTranslateUIDToDevice:
        {
            if (id != kAudioObjectPlugInObject)
                return false;
            CFStringRef asked = nullptr;
            // The qualifier carries a CFStringRef by value. Any other size leaves asked null, and
            // the answer becomes kAudioObjectUnknown while still returning true, so the property
            // exists and just finds nothing.
            if (qualifierSize == sizeof asked)
                std::memcpy(&asked, qualifier, sizeof asked);
            // A UID needing more than 255 bytes fails CFStringGetCString and so never matches.
            char text[256] = {};
            const bool match = asked != nullptr && d.alive.load()
                               && CFStringGetCString(asked, text, sizeof text, kCFStringEncodingUTF8) && d.uid == text;
            out = value(match ? FakeDriver::kDevice : kAudioObjectUnknown);
            return true;
        }
        case kAudioObjectPropertyCustomPropertyInfoList:
            if (id != kAudioObjectPlugInObject)
                return false;
            // One entry that advertises kCustomString as a CFString property, telling the server
            // what kind of data setData will receive.
            out = value(AudioServerPlugInCustomPropertyInfo { FakeDriver::kCustomString,
                                                              kAudioServerPlugInCustomPropertyDataTypeCFString, 0 });
            return true;
        case FakeDriver::kCustomString:
            if (id != kAudioObjectPlugInObject)
                return false;
            out = value(CFSTR(""));
            return true;
        case kAudioObjectPropertyName:
            if (! device)
                return false;
            // The name is copied without a retain here; getData retains it only after the bytes
            // have actually been delivered.
            out = value(d.name);
            return true;
        case kAudioDevicePropertyStreams:
            if (! device)
                return false;
            // One stream per scope. Global or any other scope gives an empty value that still
            // counts as present, so its size is 0.
            if (a.mScope == kAudioObjectPropertyScopeInput)
                out = value(FakeDriver::kInputStream);
            else if (a.mScope == kAudioObjectPropertyScopeOutput)
                out = value(FakeDriver::kOutputStream);
            else
                out.clear();
            return true;
        case kAudioDevicePropertyDeviceIsAlive:
            // Answered only for the device ID, whether or not it is alive. The value is filled in,
            // but the return is false after removal, so getSize and getData report an unknown
            // property once the device is gone.
            if (id != FakeDriver::kDevice)
                return false;
            out = value(UInt32(d.alive.load() ? 1 : 0));
            return d.alive.load();
        case kAudioDevicePropertyNominalSampleRate:
            if (! device)
                return false;
            out = value(d.rate.load());
            return true;
        case kAudioStreamPropertyVirtualFormat:
            if (! stream)
                return false;
            out = value(formatOf(d));
            return true;
        default:
            return false;
    }
}

// Only the driver interface and IUnknown are recognised, and both return the same reference. The
// UUID made from the bytes is released before returning in either case.
HRESULT queryInterface(void* driver, REFIID iid, LPVOID* out)
{
    CFUUIDRef asked = CFUUIDCreateFromUUIDBytes(kCFAllocatorDefault, iid);
    const bool known = CFEqual(asked, kAudioServerPlugInDriverInterfaceUUID) || CFEqual(asked, IUnknownUUID);
    CFRelease(asked);
    if (! known)
        return E_NOINTERFACE;
    *out = driver;
    return S_OK;
}
// No reference counting is done: AddRef and Release always return 1 and never free the driver.
ULONG addRef(void*)
{
    return 1;
}
ULONG release(void*)
{
    return 1;
}

// The host is kept for setData's rate change and for removeDevice's notification.
OSStatus initialize(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host)
{
    self(driver)->host = host;
    return 0;
}

OSStatus unsupported()
{
    return kAudioHardwareUnsupportedOperationError;
}

Boolean hasProperty(AudioServerPlugInDriverRef driver, AudioObjectID id, pid_t, const AudioObjectPropertyAddress* a)
{
    std::vector<char> v;
    // Each property entry point records the object ID the server passed, so a test can check which
    // ID actually reached the driver.
    self(driver)->lastObjectID = id;
    return valueOf(*self(driver), id, *a, 0, nullptr, v);
}

// Only the custom string on the plug-in object is reported settable; the nominal rate is not, even
// though setData accepts it.
OSStatus isSettable(AudioServerPlugInDriverRef driver, AudioObjectID id, pid_t, const AudioObjectPropertyAddress* a,
                    Boolean* out)
{
    *out = id == kAudioObjectPlugInObject && a->mSelector == FakeDriver::kCustomString;
    self(driver)->lastObjectID = id;
    return 0;
}

OSStatus getSize(AudioServerPlugInDriverRef driver, AudioObjectID id, pid_t, const AudioObjectPropertyAddress* a,
                 UInt32 qualifierSize, const void* qualifier, UInt32* outSize)
{
    std::vector<char> v;
    self(driver)->lastObjectID = id;
    if (! valueOf(*self(driver), id, *a, qualifierSize, qualifier, v))
        return kAudioHardwareUnknownPropertyError;
    *outSize = UInt32(v.size());
    return 0;
}

OSStatus getData(AudioServerPlugInDriverRef driver, AudioObjectID id, pid_t, const AudioObjectPropertyAddress* a,
                 UInt32 qualifierSize, const void* qualifier, UInt32 inSize, UInt32* outSize, void* out)
{
    std::vector<char> v;
    self(driver)->lastObjectID = id;
    if (! valueOf(*self(driver), id, *a, qualifierSize, qualifier, v))
        return kAudioHardwareUnknownPropertyError;
    // A buffer that is too small is refused before any copy. A larger one is accepted, and outSize
    // then reports the real length.
    if (inSize < v.size())
        return kAudioHardwareBadPropertySizeError;
    std::memcpy(out, v.data(), v.size());
    *outSize = UInt32(v.size());
    if (a->mSelector == kAudioObjectPropertyName)
        CFRetain(self(driver)->name); // strings handed out are the caller's
    return 0;
}

OSStatus setData(AudioServerPlugInDriverRef driver, AudioObjectID id, pid_t, const AudioObjectPropertyAddress* a,
                 UInt32, const void*, UInt32 size, const void* data)
{
    FakeDriver& d = *self(driver);
    d.lastObjectID = id;
    // Records the pointer, its text and its retain count during the call. The string is not
    // retained, so after return the pointer is only fit for comparison.
    if (id == kAudioObjectPlugInObject && a->mSelector == FakeDriver::kCustomString && size == sizeof(CFStringRef))
    {
        CFStringRef s = nullptr;
        std::memcpy(&s, data, sizeof s);
        char text[256] = {};
        // If the text does not fit in 255 bytes the conversion fails and customText stays empty.
        CFStringGetCString(s, text, sizeof text, kCFStringEncodingUTF8);
        d.customPointer = s;
        d.customText = text;
        d.customRetainCount = CFGetRetainCount(s);
        return 0;
    }
    if (id == FakeDriver::kDevice && a->mSelector == kAudioDevicePropertyNominalSampleRate && size == sizeof(Float64))
    {
        Float64 r = 0;
        // The rate is not stored here; the action is the rate truncated to an integer, so 88200.5
        // would be applied as 88200.0.
        std::memcpy(&r, data, sizeof r);
        // Applied later, when the server says so; the action carries the rate in Hz.
        return d.host->RequestDeviceConfigurationChange(d.host, FakeDriver::kDevice, UInt64(r), nullptr);
    }
    return kAudioHardwareUnknownPropertyError;
}

OSStatus perform(AudioServerPlugInDriverRef driver, AudioObjectID, UInt64 action, void*)
{
    // Applies the value setData put into the action, converted back to Float64. performCount
    // counts only the changes actually applied.
    self(driver)->rate = Float64(action);
    ++self(driver)->performCount;
    return 0;
}

// Nothing needs undoing, because setData changed no state before requesting the change.
OSStatus abortChange(AudioServerPlugInDriverRef, AudioObjectID, UInt64, void*)
{
    return 0;
}

OSStatus startIO(AudioServerPlugInDriverRef driver, AudioObjectID id, UInt32)
{
    FakeDriver& d = *self(driver);
    if (id != FakeDriver::kDevice || ! d.alive)
        return kAudioHardwareBadObjectError;
    // The anchor is taken only when starts and stops were equal before this call, so a nested
    // start keeps the running timeline. For example, start (0 == 0, anchor set), then start again
    // (1 != 0, kept).
    if (d.startCount++ == d.stopCount)
        d.anchor = mach_absolute_time();
    return 0;
}

OSStatus stopIO(AudioServerPlugInDriverRef driver, AudioObjectID, UInt32)
{
    ++self(driver)->stopCount;
    return 0;
}

OSStatus zeroTimeStamp(AudioServerPlugInDriverRef driver, AudioObjectID id, UInt32, Float64* sample, UInt64* host,
                       UInt64* seed)
{
    // Returns the same point on every call, sample 0 at the anchor with seed 1. The timeline
    // therefore moves only when a new first start re-anchors it.
    FakeDriver& d = *self(driver);
    if (id != FakeDriver::kDevice || ! d.alive)
        return kAudioHardwareBadObjectError;
    *sample = 0;
    *host = d.anchor;
    *seed = 1;
    return 0;
}

// Only input reads and mix writes are done, both in place, so the data arrives in the main buffer
// that doIO uses.
OSStatus willDo(AudioServerPlugInDriverRef, AudioObjectID, UInt32, UInt32 op, Boolean* willDo, Boolean* inPlace)
{
    *willDo = op == kAudioServerPlugInIOOperationReadInput || op == kAudioServerPlugInIOOperationWriteMix;
    *inPlace = true;
    return 0;
}

OSStatus beginEnd(AudioServerPlugInDriverRef, AudioObjectID, UInt32, UInt32, UInt32, const AudioServerPlugInIOCycleInfo*)
{
    return 0;
}

OSStatus doIO(AudioServerPlugInDriverRef driver, AudioObjectID, AudioObjectID stream, UInt32, UInt32 op, UInt32 frames,
              const AudioServerPlugInIOCycleInfo* info, void* main, void*)
{
    FakeDriver& d = *self(driver);
    auto* samples = static_cast<float*>(main);
    // Input ramp example: with mSampleTime 1000 and 2 channels, frame 3 channel 1 receives 1003 +
    // 0.1 = 1003.1.
    if (op == kAudioServerPlugInIOOperationReadInput && stream == FakeDriver::kInputStream)
    {
        ++d.readCount;
        for (UInt32 i = 0; i < frames; ++i)
            for (UInt32 c = 0; c < d.channels; ++c)
                samples[i * d.channels + c] = float(info->mInputTime.mSampleTime + i) + float(c) / 10;
    }
    if (op == kAudioServerPlugInIOOperationWriteMix && stream == FakeDriver::kOutputStream)
    {
        // Writes are recorded under the mutex so a test can read writes while IO is still running.
        // Each record copies frames × channels floats with the output sample time.
        std::lock_guard lock(d.writesMutex);
        d.writes.push_back({ info->mOutputTime.mSampleTime, std::vector<float>(samples, samples + frames * d.channels) });
    }
    return 0;
}

} // namespace

// interface points at the table member, and ref() returns the address of interface, which gives
// the double indirection a plug-in driver reference needs.
FakeDriver::FakeDriver(std::string deviceUID, UInt32 channelCount)
    : interface(&table), uid(std::move(deviceUID)),
      name(CFStringCreateWithCString(kCFAllocatorDefault, "Fake device", kCFStringEncodingUTF8)), channels(channelCount)
{
    table = {};
    table.QueryInterface = queryInterface;
    table.AddRef = addRef;
    table.Release = release;
    table.Initialize = initialize;
    // Device creation and destruction are refused, while adding and removing clients always
    // succeed through one shared lambda.
    table.CreateDevice = [](AudioServerPlugInDriverRef, CFDictionaryRef, const AudioServerPlugInClientInfo*,
                            AudioObjectID*) { return unsupported(); };
    table.DestroyDevice = [](AudioServerPlugInDriverRef, AudioObjectID) { return unsupported(); };
    table.AddDeviceClient = [](AudioServerPlugInDriverRef, AudioObjectID, const AudioServerPlugInClientInfo*) {
        return OSStatus(0);
    };
    table.RemoveDeviceClient = table.AddDeviceClient;
    table.PerformDeviceConfigurationChange = perform;
    table.AbortDeviceConfigurationChange = abortChange;
    table.HasProperty = hasProperty;
    table.IsPropertySettable = isSettable;
    table.GetPropertyDataSize = getSize;
    table.GetPropertyData = getData;
    table.SetPropertyData = setData;
    table.StartIO = startIO;
    table.StopIO = stopIO;
    table.GetZeroTimeStamp = zeroTimeStamp;
    table.WillDoIOOperation = willDo;
    table.BeginIOOperation = beginEnd;
    table.DoIOOperation = doIO;
    table.EndIOOperation = beginEnd;
}

FakeDriver::~FakeDriver()
{
    CFRelease(name);
}

void FakeDriver::removeDevice()
{
    // alive is cleared before the server is told, so when it re-reads the device list it already
    // gets an empty one. host must have been set by Initialize first.
    alive = false;
    const AudioObjectPropertyAddress changed[] = {
        { kAudioPlugInPropertyDeviceList, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain }
    };
    host->PropertiesChanged(host, kAudioObjectPlugInObject, 1, changed);
}
