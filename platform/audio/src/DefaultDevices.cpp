/*
 * Keeps the server's own choice of default input, output and system output device, one slot each,
 * indexed in the order of kSelectors. Refreshes and sets both run under the update mutex; they
 * read the published devices, test candidates with qualifies and write the result through store,
 * which announces only real changes to the system object's listeners. Readers take only the inner
 * mutex, but defaultDevice runs a refresh before each read, so a reader may also wait on a refresh
 * or set in progress.
 */
#include "DefaultDevices.h"

#include "DriverQueries.h"
#include "Listeners.h"

#include <algorithm>
#include <cstring>

namespace audioserver
{
namespace
{

constexpr AudioObjectPropertySelector kSelectors[] = { kAudioHardwarePropertyDefaultInputDevice,
                                                        kAudioHardwarePropertyDefaultOutputDevice,
                                                        kAudioHardwarePropertyDefaultSystemOutputDevice };
constexpr int kCount = 3;

// Maps a selector to its slot: input 0, output 1, system output 2; any other selector gives -1,
// which every public entry point treats as not a default selector.
int indexOf(AudioObjectPropertySelector selector)
{
    for (int i = 0; i < kCount; ++i)
        if (kSelectors[i] == selector)
            return i;
    return -1;
}

struct Defaults
{
    // Serialises refreshes and sets, so two of them never announce in the wrong order.
    std::mutex update;
    std::mutex mutex; // guards current, which readers take on their own
    AudioObjectID current[kCount] = {};
};

Defaults& defaults()
{
    // Allocated once and never destroyed, so calls made while other statics are being torn down
    // still find it.
    static Defaults* instance = new Defaults;
    return *instance;
}

// Takes a client ID; false at once when it maps to no driver object. The device must report itself
// alive, answer nonzero to the right "can be default" question and have at least one stream in the
// direction. For example, slot 2 asks CanBeDefaultSystemDevice in output scope and needs an output
// stream.
bool qualifies(AudioObjectID device, int which)
{
    Driver* driver = nullptr;
    AudioObjectID driverID = 0;
    if (! toDriverID(device, driver, driverID))
        return false;
    const Direction direction = which == 0 ? Direction::input : Direction::output;
    const AudioObjectPropertyScope scope =
        which == 0 ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput;
    UInt32 alive = 0, canBe = 0;
    const AudioObjectPropertySelector ask = which == 2 ? kAudioDevicePropertyDeviceCanBeDefaultSystemDevice
                                                       : kAudioDevicePropertyDeviceCanBeDefaultDevice;
    return driverReadUInt32(driver, driverID, kAudioDevicePropertyDeviceIsAlive, kAudioObjectPropertyScopeGlobal,
                            alive)
           && alive != 0 && driverReadUInt32(driver, driverID, ask, scope, canBe) && canBe != 0
           && ! deviceStreams(driver, driverID, direction).empty();
}

// The new value is written under the mutex, but listeners are called after it is released, and
// only when the slot actually changed, so storing the same device again stays silent.
void store(int which, AudioObjectID device)
{
    auto& d = defaults();
    bool changed = false;
    {
        std::lock_guard lock(d.mutex);
        changed = d.current[which] != device;
        d.current[which] = device;
    }
    if (changed)
        notifyListeners(kAudioObjectSystemObject, kSelectors[which]);
}

} // namespace

bool isDefaultDeviceSelector(AudioObjectPropertySelector selector)
{
    return indexOf(selector) >= 0;
}

void refreshDefaultDevices()
{
    auto& d = defaults();
    std::lock_guard update(d.update);
    const std::vector<AudioObjectID> devices = publishedDevices();
    for (int which = 0; which < kCount; ++which)
    {
        AudioObjectID current = 0;
        {
            std::lock_guard lock(d.mutex);
            current = d.current[which];
        }
        const bool listed = std::find(devices.begin(), devices.end(), current) != devices.end();
        // A current default that is still published and still qualifies is kept, even when an
        // earlier device in the list would also qualify.
        if (current != 0 && listed && qualifies(current, which))
            continue;
        // With no qualifying device the slot becomes kAudioObjectUnknown; otherwise it takes the
        // first qualifying device in published order.
        AudioObjectID next = kAudioObjectUnknown;
        for (AudioObjectID device : devices)
        {
            if (qualifies(device, which))
            {
                next = device;
                break;
            }
        }
        store(which, next);
    }
}

AudioObjectID defaultDevice(AudioObjectPropertySelector selector)
{
    const int which = indexOf(selector);
    if (which < 0)
        return kAudioObjectUnknown;
    // Checked on every read, so a default whose device went away is never handed out, even
    // before the server has handled the driver's notification.
    refreshDefaultDevices();
    auto& d = defaults();
    std::lock_guard lock(d.mutex);
    return d.current[which];
}

OSStatus setDefaultDevice(AudioObjectPropertySelector selector, UInt32 size, const void* data)
{
    const int which = indexOf(selector);
    if (which < 0)
        return kAudioHardwareUnknownPropertyError;
    if (size != sizeof(AudioObjectID))
        return kAudioHardwareBadPropertySizeError;
    AudioObjectID device = 0;
    // Copied byte-wise, so data needs no particular alignment.
    std::memcpy(&device, data, sizeof device);
    auto& d = defaults();
    // The device is checked and stored under the update mutex, so a concurrent refresh cannot
    // replace it between the check and the store.
    std::lock_guard update(d.update);
    const std::vector<AudioObjectID> devices = publishedDevices();
    if (std::find(devices.begin(), devices.end(), device) == devices.end())
        return kAudioHardwareBadDeviceError;
    if (! qualifies(device, which))
        return kAudioHardwareIllegalOperationError;
    store(which, device);
    return 0;
}

} // namespace audioserver
