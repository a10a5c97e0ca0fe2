/*
 * Works on one device through its hardware properties: it reads and requests the nominal rate,
 * checks the offered rate ranges, and manages one I/O callback. start calls stop first, so each
 * client holds at most one callback, and the destructor's stop ends it. Between creating and
 * starting the callback, the streams of the direction it does not use are switched off for it.
 */
#include "DeviceClient.h"

#include <vector>

namespace
{

AudioObjectPropertyAddress address(AudioObjectPropertySelector selector,
                                   AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal)
{
    return { selector, scope, kAudioObjectPropertyElementMain };
}

// Switches off, for this callback only, every stream of the scope it does not use.
void switchOffStreams(AudioObjectID device, AudioDeviceIOProcID id, AudioObjectPropertyScope scope)
{
    const auto a = address(kAudioDevicePropertyIOProcStreamUsage, scope);
    UInt32 size = 0;
    // If the device has no usage record, or one too small for its header, the function returns and
    // every stream stays on.
    if (AudioObjectGetPropertyDataSize(device, &a, 0, nullptr, &size) != 0 || size < sizeof(AudioHardwareIOProcStreamUsage))
        return;
    // The record ends in a variable-length array: storage of the size the device says.
    std::vector<uint64_t> storage((size + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
    auto* usage = reinterpret_cast<AudioHardwareIOProcStreamUsage*>(storage.data());
    // The record must name the callback before the read, so the device fills in this callback's
    // usage.
    usage->mIOProc = reinterpret_cast<void*>(id);
    if (AudioObjectGetPropertyData(device, &a, 0, nullptr, &size, usage) != 0)
        return;
    // Every stream flag in the scope is cleared, and the record is written back with the size the
    // device returned.
    for (UInt32 s = 0; s < usage->mNumberStreams; ++s)
        usage->mStreamIsOn[s] = 0;
    AudioObjectSetPropertyData(device, &a, 0, nullptr, size, usage);
}

} // namespace

double DeviceClient::nominalRate() const
{
    const auto a = address(kAudioDevicePropertyNominalSampleRate);
    Float64 rate = 0;
    UInt32 size = sizeof rate;
    return AudioObjectGetPropertyData(device, &a, 0, nullptr, &size, &rate) == 0 ? rate : 0.0;
}

bool DeviceClient::requestNominalRate(double rate)
{
    const auto a = address(kAudioDevicePropertyNominalSampleRate);
    const Float64 value = rate;
    return AudioObjectSetPropertyData(device, &a, 0, nullptr, sizeof value, &value) == 0;
}

bool DeviceClient::offersRate(double rate) const
{
    const auto a = address(kAudioDevicePropertyAvailableNominalSampleRates);
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(device, &a, 0, nullptr, &size) != 0 || size < sizeof(AudioValueRange))
        return false;
    std::vector<AudioValueRange> ranges(size / sizeof(AudioValueRange));
    // The size is recomputed from whole entries only, so a reported size that is not a multiple of
    // the range size cannot make the read overrun the vector.
    size = UInt32(ranges.size() * sizeof(AudioValueRange));
    if (AudioObjectGetPropertyData(device, &a, 0, nullptr, &size, ranges.data()) != 0)
        return false;
    // Trimmed to the entries the read actually filled.
    ranges.resize(size / sizeof(AudioValueRange));
    for (const AudioValueRange& r : ranges)
        if (r.mMinimum - 0.5 <= rate && rate <= r.mMaximum + 0.5)
            return true;
    return false;
}

bool DeviceClient::start(AudioDeviceIOProc proc, void* clientData, bool input)
{
    stop();
    // A null ID is treated as failure even when the call succeeds.
    if (AudioDeviceCreateIOProcID(device, proc, clientData, &procId) != 0 || procId == nullptr)
    {
        procId = nullptr;
        return false;
    }
    // input true switches off the output streams, so a recorder's callback uses input only, and
    // the reverse for a player.
    switchOffStreams(device, procId, input ? kAudioObjectPropertyScopeOutput : kAudioObjectPropertyScopeInput);
    if (AudioDeviceStart(device, procId) != 0)
    {
        // When start fails, the just-created ID is destroyed, so no half-started callback remains.
        stop();
        return false;
    }
    return true;
}

void DeviceClient::stop()
{
    if (procId == nullptr)
        return;
    AudioDeviceStop(device, procId);
    AudioDeviceDestroyIOProcID(device, procId);
    procId = nullptr;
}
