/*
 * Lists the system object's devices and prints, for each one, its name, UID, stream configuration
 * per scope, each stream's current and available formats, and its nominal and offered rates. The
 * three default devices follow. A failed read gives an empty list, "none", "no streams", an empty
 * string or a rate of 0 rather than an error, so printing carries on. stringProperty releases each
 * string it gets from the server.
 */
#include "DeviceListing.h"

#include <cstdio>
#include <utility>

namespace
{

AudioObjectPropertyAddress address(AudioObjectPropertySelector selector,
                                   AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal)
{
    return { selector, scope, kAudioObjectPropertyElementMain };
}

// Sizes the vector from the reported byte count, then trims it to the bytes the second read
// returned. Any failure, or a size smaller than one item, gives an empty list.
template <typename T>
std::vector<T> listProperty(AudioObjectID object, AudioObjectPropertySelector selector,
                            AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal)
{
    const auto a = address(selector, scope);
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(object, &a, 0, nullptr, &size) != 0 || size < sizeof(T))
        return {};
    std::vector<T> items(size / sizeof(T));
    if (AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, items.data()) != 0)
        return {};
    items.resize(size / sizeof(T));
    return items;
}

// Describes only bit depth, sample type and interleaving. Rate and channel count are left out, so
// formats that differ only in rate compare equal as layouts.
std::string formatText(const AudioStreamBasicDescription& f)
{
    std::string text = std::to_string(f.mBitsPerChannel) + "-bit ";
    text += (f.mFormatFlags & kAudioFormatFlagIsFloat) != 0 ? "float" : "integer";
    text += (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0 ? ", non-interleaved" : ", interleaved";
    return text;
}

std::string rateText(Float64 rate)
{
    char buffer[32];
    // %g prints whole rates without decimals, for example 48000 rather than 48000.000000.
    std::snprintf(buffer, sizeof buffer, "%g", rate);
    return buffer;
}

void printStreams(AudioObjectID device, AudioObjectPropertyScope scope, const char* label)
{
    for (AudioObjectID stream : listProperty<AudioObjectID>(device, kAudioDevicePropertyStreams, scope))
    {
        AudioStreamBasicDescription current {};
        UInt32 size = sizeof current;
        const auto a = address(kAudioStreamPropertyVirtualFormat);
        // A stream whose current format cannot be read is skipped, including its available
        // formats.
        if (AudioObjectGetPropertyData(stream, &a, 0, nullptr, &size, &current) != 0)
            continue;
        std::printf("    %s: %u channels, %s\n", label, current.mChannelsPerFrame, formatText(current).c_str());
        // Available formats, grouped by layout: "32-bit float, interleaved at 44100, 48000 Hz".
        std::vector<std::pair<std::string, std::string>> formats;
        for (auto& f : listProperty<AudioStreamRangedDescription>(stream, kAudioStreamPropertyAvailableVirtualFormats))
        {
            const std::string layout = formatText(f.mFormat);
            // Only neighbouring entries merge. For example, formats listed as float, integer,
            // float give three lines, not two.
            if (formats.empty() || formats.back().first != layout)
                formats.emplace_back(layout, rateText(f.mFormat.mSampleRate));
            else
                formats.back().second += ", " + rateText(f.mFormat.mSampleRate);
        }
        for (auto& [layout, rates] : formats)
            std::printf("      available: %s at %s Hz\n", layout.c_str(), rates.c_str());
    }
}

// "1 stream (24 channels)", from the device's stream configuration in one scope.
std::string configurationText(AudioObjectID device, AudioObjectPropertyScope scope)
{
    const auto a = address(kAudioDevicePropertyStreamConfiguration, scope);
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(device, &a, 0, nullptr, &size) != 0 || size < sizeof(AudioBufferList))
        return "no streams";
    // Storage aligned for the list, rounded up to whole entries.
    std::vector<AudioBuffer> storage(size / sizeof(AudioBuffer) + 1);
    auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
    if (AudioObjectGetPropertyData(device, &a, 0, nullptr, &size, list) != 0 || list->mNumberBuffers == 0)
        return "no streams";
    std::string channels;
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i)
        channels += (i == 0 ? "" : " + ") + std::to_string(list->mBuffers[i].mNumberChannels);
    return std::to_string(list->mNumberBuffers) + (list->mNumberBuffers == 1 ? " stream (" : " streams (") + channels
           + " channels)";
}

void printDefault(const char* label, AudioObjectPropertySelector selector)
{
    const auto a = address(selector);
    AudioObjectID device = kAudioObjectUnknown;
    UInt32 size = sizeof device;
    // A failed read and an unknown device both print "none".
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, &device) != 0
        || device == kAudioObjectUnknown)
        std::printf("%s: none\n", label);
    else
        std::printf("%s: device %u \"%s\"\n", label, device, stringProperty(device, kAudioObjectPropertyName).c_str());
}

} // namespace

std::vector<AudioObjectID> listDevices()
{
    return listProperty<AudioObjectID>(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
}

std::string stringProperty(AudioObjectID object, AudioObjectPropertySelector selector)
{
    const auto a = address(selector);
    CFStringRef value = nullptr;
    UInt32 size = sizeof value;
    if (AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, &value) != 0 || value == nullptr)
        return {};
    // Room for the longest UTF-8 form of the whole string: names have no length limit.
    const CFIndex longest = CFStringGetMaximumSizeForEncoding(CFStringGetLength(value), kCFStringEncodingUTF8);
    // The extra byte holds the terminating null. The buffer is zero-filled, so a failed conversion
    // yields an empty string.
    std::vector<char> buffer(size_t(longest) + 1, '\0');
    CFStringGetCString(value, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8);
    CFRelease(value); // strings handed out are the caller's
    return buffer.data();
}

AudioObjectID deviceForUID(const std::string& uid)
{
    // The UID reaches the server as a CFString qualifier. It is released after the call whether or
    // not the lookup succeeded.
    CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, uid.c_str(), kCFStringEncodingUTF8);
    const auto a = address(kAudioHardwarePropertyTranslateUIDToDevice);
    AudioObjectID device = kAudioObjectUnknown;
    UInt32 size = sizeof device;
    // A failed lookup gives kAudioObjectUnknown, the same value returned for a UID no device has.
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, sizeof string, &string, &size, &device) != 0)
        device = kAudioObjectUnknown;
    CFRelease(string);
    return device;
}

void printDevice(AudioObjectID device)
{
    std::printf("  device %u: \"%s\"\n", device, stringProperty(device, kAudioObjectPropertyName).c_str());
    std::printf("    UID: %s\n", stringProperty(device, kAudioDevicePropertyDeviceUID).c_str());
    std::printf("    stream configuration: input %s, output %s\n",
                configurationText(device, kAudioObjectPropertyScopeInput).c_str(),
                configurationText(device, kAudioObjectPropertyScopeOutput).c_str());
    printStreams(device, kAudioObjectPropertyScopeInput, "input");
    printStreams(device, kAudioObjectPropertyScopeOutput, "output");
    Float64 nominal = 0;
    UInt32 size = sizeof nominal;
    const auto a = address(kAudioDevicePropertyNominalSampleRate);
    // The result is unchecked; a failed read leaves nominal at 0, which prints as 0.
    AudioObjectGetPropertyData(device, &a, 0, nullptr, &size, &nominal);
    std::string rates;
    for (auto& range : listProperty<AudioValueRange>(device, kAudioDevicePropertyAvailableNominalSampleRates))
        rates += (rates.empty() ? "" : ", ") + rateText(range.mMinimum);
    std::printf("    sample rate: %s Hz (offers %s)\n", rateText(nominal).c_str(), rates.c_str());
}

void printDevices()
{
    const auto devices = listDevices();
    // For example, "1 device:" but "3 devices:".
    std::printf("%zu device%s:\n", devices.size(), devices.size() == 1 ? "" : "s");
    for (AudioObjectID device : devices)
        printDevice(device);
    printDefault("default input", kAudioHardwarePropertyDefaultInputDevice);
    printDefault("default output", kAudioHardwarePropertyDefaultOutputDevice);
    printDefault("default system output", kAudioHardwarePropertyDefaultSystemOutputDevice);
}
