/*
 * Reads and writes the stream flags of an AudioHardwareIOProcStreamUsage buffer for a device's
 * input or output scope. The buffer's first field names the callback, which picks its IOProcSlot
 * through findProc; then come a stream count and one UInt32 flag per stream, mirrored into the
 * slot's streamOn atomics for that direction. Both accessors hold device.ctl while they look up
 * and touch the slot.
 */
#include "StreamUsage.h"

#include <cstddef>
#include <algorithm>
#include <cstring>

namespace audioserver
{
namespace
{

// The flag array starts after the callback ID and count fields; with 2 streams the full size is
// kHeaderSize + 8.
constexpr UInt32 kHeaderSize = offsetof(AudioHardwareIOProcStreamUsage, mStreamIsOn);
constexpr UInt32 kFlagSize = sizeof(UInt32);

Direction directionOf(const AudioObjectPropertyAddress& address)
{
    return address.mScope == kAudioObjectPropertyScopeInput ? Direction::input : Direction::output;
}

// The callback ID is copied out with memcpy, so the caller's buffer need not be aligned; null when
// no registered slot has that ID.
IOProcSlot* slotNamedIn(Device& device, const void* data)
{
    void* id = nullptr;
    std::memcpy(&id, data, sizeof id);
    return findProc(device, reinterpret_cast<AudioDeviceIOProcID>(id));
}

} // namespace

bool isStreamUsage(const AudioObjectPropertyAddress& address)
{
    return address.mSelector == kAudioDevicePropertyIOProcStreamUsage
           && (address.mScope == kAudioObjectPropertyScopeInput || address.mScope == kAudioObjectPropertyScopeOutput);
}

OSStatus streamUsageSize(Device& device, const AudioObjectPropertyAddress& address, UInt32* outSize)
{
    *outSize = kHeaderSize + UInt32(streamCount(device, directionOf(address))) * kFlagSize;
    return 0;
}

OSStatus getStreamUsage(Device& device, const AudioObjectPropertyAddress& address, UInt32* ioSize, void* data)
{
    const UInt32 streams = UInt32(streamCount(device, directionOf(address)));
    // Room for every flag is checked up front; a short buffer fails instead of being filled
    // partly.
    if (*ioSize < kHeaderSize + streams * sizeof(UInt32))
        return kAudioHardwareBadPropertySizeError;
    std::lock_guard lock(device.ctl);
    IOProcSlot* slot = slotNamedIn(device, data);
    if (slot == nullptr)
        return kAudioHardwareIllegalOperationError;
    auto* bytes = static_cast<char*>(data);
    std::memcpy(bytes + offsetof(AudioHardwareIOProcStreamUsage, mNumberStreams), &streams, sizeof streams);
    const auto& flags = slot->streamOn[int(directionOf(address))];
    for (UInt32 i = 0; i < streams; ++i)
    {
        const UInt32 on = flags[i].load() ? 1 : 0;
        std::memcpy(bytes + kHeaderSize + i * sizeof(UInt32), &on, sizeof on);
    }
    *ioSize = kHeaderSize + streams * kFlagSize;
    return 0;
}

OSStatus setStreamUsage(Device& device, const AudioObjectPropertyAddress& address, UInt32 size, const void* data)
{
    if (size < kHeaderSize)
        return kAudioHardwareBadPropertySizeError;
    const UInt32 streams = UInt32(streamCount(device, directionOf(address)));
    std::lock_guard lock(device.ctl);
    IOProcSlot* slot = slotNamedIn(device, data);
    if (slot == nullptr)
        return kAudioHardwareIllegalOperationError;
    const auto* bytes = static_cast<const char*>(data);
    UInt32 given = 0;
    std::memcpy(&given, bytes + offsetof(AudioHardwareIOProcStreamUsage, mNumberStreams), sizeof given);
    // Takes the smallest of the caller's count, the device's streams and the flags that fit: given
    // 4, 2 streams and 12 bytes after the header gives 2. Flags past that are left unchanged.
    const UInt32 count = std::min({ given, streams, (size - kHeaderSize) / UInt32(sizeof(UInt32)) });
    auto& flags = slot->streamOn[int(directionOf(address))];
    for (UInt32 i = 0; i < count; ++i)
    {
        UInt32 on = 0;
        std::memcpy(&on, bytes + kHeaderSize + i * sizeof(UInt32), sizeof on);
        flags[i].store(on != 0);
    }
    return 0;
}

} // namespace audioserver
