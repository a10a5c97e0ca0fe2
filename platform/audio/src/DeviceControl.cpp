// Starting and stopping a device's I/O: callbacks come and go, the engine (the driver's StartIO
// and the cycles) runs while any callback is started, configuration changes run with it stopped,
// and a removed device stops for good. See Device for the threading rules.
#include "Server.h"

#include <mach/mach_time.h>
#include <platform/VirtualClock.h>

#include <cmath>
#include <cstddef>
#include <unistd.h>

namespace audioserver
{
namespace
{

// Starts at 1 and only grows, so the handles built from it are never null.
std::atomic<uintptr_t> gNextProcID { 1 };

// Only slots in use count; a freed slot whose started flag was left set is ignored.
bool anyStarted(const Device& d)
{
    for (auto& slot : d.procs)
        if (slot.inUse.load() && slot.started.load())
            return true;
    return false;
}

// The cycle epoch is odd while a cycle runs and even between cycles. From the device's own cycle
// this returns at once, since it would wait on itself. Otherwise, with an odd epoch, say 7, it
// blocks until the value moves to 8.
void waitForCycleEnd(Device& d)
{
    if (inCycleOf(d))
        return;
    const UInt64 epoch = d.cycleEpoch.load();
    if (epoch % 2 == 0)
        return;
    while (d.cycleEpoch.load() == epoch)
        d.cycleEpoch.wait(epoch);
}

// Fills out with one entry per stream in the direction, at most kMaxStreams of them, each with
// main and scratch buffers of frames times channels floats; 512 frames of stereo gives 1024 floats
// each. A failed stream-list read leaves out untouched, and a failed format read or a zero-channel
// stream returns false with out only partly rebuilt.
bool readStreams(Device& d, Direction direction, std::vector<StreamBuffers>& out, UInt32 frames)
{
    auto ref = d.driver->ref;
    auto* table = *ref;
    const AudioObjectPropertyAddress list { kAudioDevicePropertyStreams,
                                            direction == Direction::input ? kAudioObjectPropertyScopeInput
                                                                          : kAudioObjectPropertyScopeOutput,
                                            kAudioObjectPropertyElementMain };
    AudioObjectID ids[kMaxStreams] = {};
    UInt32 size = 0;
    if (table->GetPropertyData(ref, d.driverID, getpid(), &list, 0, nullptr, sizeof ids, &size, ids) != 0)
        return false;
    out.clear();
    for (UInt32 i = 0; i < size / sizeof(AudioObjectID); ++i)
    {
        const AudioObjectPropertyAddress format { kAudioStreamPropertyVirtualFormat, kAudioObjectPropertyScopeGlobal,
                                                  kAudioObjectPropertyElementMain };
        AudioStreamBasicDescription description {};
        UInt32 got = 0;
        if (table->GetPropertyData(ref, ids[i], getpid(), &format, 0, nullptr, sizeof description, &got,
                                   &description)
                != 0
            || description.mChannelsPerFrame == 0)
            return false;
        StreamBuffers stream;
        stream.driverStreamID = ids[i];
        stream.channels = description.mChannelsPerFrame;
        stream.main.assign(size_t(frames) * stream.channels, 0.0f);
        stream.scratch.assign(size_t(frames) * stream.channels, 0.0f);
        out.push_back(std::move(stream));
    }
    return true;
}

// Always room for at least one AudioBuffer, so a direction with no streams still gets a list that
// can be written to.
std::vector<char> bufferListStorage(size_t buffers)
{
    return std::vector<char>(offsetof(AudioBufferList, mBuffers) + std::max<size_t>(buffers, 1) * sizeof(AudioBuffer));
}

// Starts the engine: under ctl, with the engine off and no cycle running.
OSStatus startEngine(Device& d)
{
    auto ref = d.driver->ref;
    auto* table = *ref;
    EngineState& e = d.engine;
    const UInt32 frames = d.bufferFrames;

    const AudioObjectPropertyAddress rateAddress { kAudioDevicePropertyNominalSampleRate,
                                                   kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
    Float64 rate = 0;
    UInt32 size = 0;
    if (table->GetPropertyData(ref, d.driverID, getpid(), &rateAddress, 0, nullptr, sizeof rate, &size, &rate) != 0
        || ! (rate > 0))
        return kAudioHardwareBadDeviceError;
    // Rate and streams are read before StartIO, so these failures leave nothing on the driver to
    // undo.
    if (! readStreams(d, Direction::input, e.streams[0], frames)
        || ! readStreams(d, Direction::output, e.streams[1], frames))
        return kAudioHardwareBadDeviceError;
    e.inputList = bufferListStorage(e.streams[0].size());
    e.outputList = bufferListStorage(e.streams[1].size());

    if (const OSStatus status = table->StartIO(ref, d.driverID, 0); status != 0)
        return status;
    Float64 zeroSample = 0;
    UInt64 zeroHost = 0, seed = 0;
    if (const OSStatus status = table->GetZeroTimeStamp(ref, d.driverID, 0, &zeroSample, &zeroHost, &seed);
        status != 0)
    {
        // Undoes the StartIO above, so a failed start leaves the engine off.
        table->StopIO(ref, d.driverID, 0);
        return status;
    }

    mach_timebase_info_data_t timebase { 1, 1 };
    mach_timebase_info(&timebase);
    // Host ticks per frame: ticks per second, 1e9 * denom / numer, divided by the rate. With a 1/1
    // timebase at 48000 Hz this is about 20833.3.
    e.ticksPerFrame = 1e9 * Float64(timebase.denom) / Float64(timebase.numer) / rate;
    e.bufferFrames = frames;
    e.zeroSampleTime = zeroSample;
    e.zeroHostTime = zeroHost;
    const UInt64 now = mach_absolute_time();
    const Float64 elapsed = now > zeroHost ? Float64(now - zeroHost) / e.ticksPerFrame : 0.0;
    // The first cycle comes once a whole buffer of input has elapsed.
    e.nextSampleTime = std::floor(zeroSample + elapsed) + frames;
    e.cycleCounter = 0;
    // With the virtual clock enabled the cycles are stepped from outside and no I/O thread is
    // started.
    e.stepped = VirtualClock_IsEnabled() != 0;

    d.cycleCount.store(0);
    d.steppedIO.store(e.stepped);
    // The due sample converted back to host ticks and rounded up, so the cycle is never due before
    // the buffer is complete.
    d.nextDueTicks.store(UInt64(std::ceil(Float64(zeroHost) + (e.nextSampleTime - zeroSample) * e.ticksPerFrame)));
    d.deferredStop.store(false);
    d.engineOn = true;
    d.ioActive.store(true); // publishes the engine state to the cycle
    if (! e.stepped)
        startIOThread(d);
    return 0;
}

// Holding ctl, not busy: stops the cycles and the engine. Returns holding ctl, busy.
void quiesce(Device& d, std::unique_lock<std::mutex>& lock)
{
    // Busy is set first, so other controllers block in waitWhileBusy and a callback that starts
    // itself only marks its slot.
    d.busy = true;
    d.ioActive.store(false);
    // ctl is released while waiting, so the running cycle can still take it, for example through
    // startProc or finishDeferredStop.
    lock.unlock();
    waitForCycleEnd(d);
    stopIOThread(d);
    lock.lock();
    if (d.engineOn)
    {
        (*d.driver->ref)->StopIO(d.driver->ref, d.driverID, 0);
        d.engineOn = false;
    }
}

// Ends what quiesce began: restarts the engine if callbacks still want it.
void finishTransition(Device& d)
{
    // A restart that fails clears every started flag, so the slots never claim to run on an engine
    // that is off. A dead device never restarts.
    if (! d.dead && anyStarted(d) && startEngine(d) != 0)
        for (auto& slot : d.procs)
            slot.started.store(false);
    d.busy = false;
    d.ctlChanged.notify_all();
}

void waitWhileBusy(Device& d, std::unique_lock<std::mutex>& lock)
{
    // A callback never waits: the controller that is busy may be waiting for its cycle.
    if (! inCycleOf(d))
        d.ctlChanged.wait(lock, [&] { return ! d.busy; });
}

} // namespace

IOProcSlot* findProc(Device& d, AudioDeviceIOProcID id)
{
    // A null handle never matches, even against a freed slot.
    if (id == nullptr)
        return nullptr;
    for (auto& slot : d.procs)
        if (slot.inUse.load() && slot.id == id)
            return &slot;
    return nullptr;
}

OSStatus createProc(Device& d, AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID* outID)
{
    std::unique_lock lock(d.ctl);
    waitWhileBusy(d, lock);
    if (d.dead)
        return kAudioHardwareBadDeviceError;
    for (auto& slot : d.procs)
    {
        if (slot.inUse.load())
            continue;
        slot.proc = proc;
        slot.clientData = clientData;
        // A handle that is never reused, so a stale one cannot name a newer callback.
        slot.id = reinterpret_cast<AudioDeviceIOProcID>(gNextProcID.fetch_add(1) << 4);
        for (auto& side : slot.streamOn)
            for (auto& on : side)
                on.store(true);
        slot.started.store(false);
        // inUse is stored last, so findProc and the cycle see a slot only once its other fields
        // are set.
        slot.inUse.store(true);
        *outID = slot.id;
        return 0;
    }
    // Every slot is taken.
    return kAudioHardwareIllegalOperationError;
}

OSStatus destroyProc(Device& d, AudioDeviceIOProcID id)
{
    // Stopping first waits out any cycle still running the callback, so after the slot is freed it
    // is never called again.
    if (const OSStatus status = stopProc(d, id); status != 0)
        return status;
    std::lock_guard lock(d.ctl);
    if (IOProcSlot* slot = findProc(d, id))
        slot->inUse.store(false);
    return 0;
}

OSStatus startProc(Device& d, AudioDeviceIOProcID id)
{
    std::unique_lock lock(d.ctl);
    waitWhileBusy(d, lock);
    if (d.dead)
        return kAudioHardwareBadDeviceError;
    IOProcSlot* slot = findProc(d, id);
    if (slot == nullptr)
        return kAudioHardwareIllegalOperationError;
    // Starting an already started callback is a no-op.
    if (slot->started.load())
        return 0;
    slot->started.store(true);
    if (d.busy)
        return 0; // a callback during a transition: its end starts the engine
    if (! d.engineOn)
    {
        const OSStatus status = startEngine(d);
        // The flag is rolled back on failure, so the slot does not claim to run on an engine that
        // is off.
        if (status != 0)
            slot->started.store(false);
        return status;
    }
    if (! d.ioActive.load())
    {
        // A callback had stopped the last started callback; the engine never stopped.
        d.deferredStop.store(false);
        d.ioActive.store(true);
        d.wake.notify_all();
    }
    return 0;
}

OSStatus stopProc(Device& d, AudioDeviceIOProcID id)
{
    std::unique_lock lock(d.ctl);
    IOProcSlot* slot = findProc(d, id);
    if (slot == nullptr)
        return d.dead ? 0 : kAudioHardwareIllegalOperationError;
    slot->started.store(false);
    // True only when this stop leaves no started callback on a running engine outside a
    // transition; only then is the engine stopped.
    const bool lastOne = ! d.busy && d.engineOn && ! anyStarted(d);
    if (inCycleOf(d))
    {
        // Stopped from its own cycle: nothing more is called in this cycle, and the cycle
        // thread stops the engine once the cycle is over.
        if (lastOne)
        {
            d.ioActive.store(false);
            d.deferredStop.store(true);
        }
        return 0;
    }
    if (lastOne)
    {
        quiesce(d, lock);
        finishTransition(d);
        return 0;
    }
    // Another callback keeps the engine running; the caller still waits out the current cycle, so
    // this callback is not running once the call returns.
    lock.unlock();
    waitForCycleEnd(d);
    return 0;
}

bool finishDeferredStop(Device& d)
{
    // Checked once without the lock to keep the common case cheap, then again under ctl, because a
    // startProc may have cleared it in between.
    if (! d.deferredStop.load())
        return false;
    std::lock_guard lock(d.ctl);
    if (d.busy || ! d.deferredStop.load())
        return false;
    d.deferredStop.store(false);
    // The engine stays on if a callback was started again, the engine is already off, or I/O was
    // reactivated.
    if (anyStarted(d) || ! d.engineOn || d.ioActive.load())
        return false;
    (*d.driver->ref)->StopIO(d.driver->ref, d.driverID, 0);
    d.engineOn = false;
    // The I/O thread ends itself here; nobody waits for it.
    if (d.ioThread.joinable() && d.ioThread.get_id() == std::this_thread::get_id())
        d.ioThread.detach();
    return true;
}

void performConfigurationChange(Device& d, UInt64 action, void* info)
{
    std::unique_lock lock(d.ctl);
    waitWhileBusy(d, lock);
    // With the engine off there is nothing to stop, but busy still holds off other controllers
    // during the driver call.
    if (d.engineOn)
        quiesce(d, lock);
    else
        d.busy = true;
    (*d.driver->ref)->PerformDeviceConfigurationChange(d.driver->ref, d.driverID, action, info);
    finishTransition(d);
}

OSStatus setBufferFrames(Device& d, UInt32 frames, bool& changed)
{
    changed = false;
    // Sizes outside the server's range, and any call made from a cycle, are refused before ctl is
    // taken.
    if (frames < kAudioServerMinIOBufferFrameSize || frames > kAudioServerMaxIOBufferFrameSize || inCycleOf(d))
        return kAudioHardwareIllegalOperationError;
    std::unique_lock lock(d.ctl);
    waitWhileBusy(d, lock);
    if (d.dead)
        return kAudioHardwareBadDeviceError;
    if (d.bufferFrames == frames)
        return 0;
    changed = true;
    if (! d.engineOn)
    {
        // With the engine off the new size is only recorded; startEngine picks it up on the next
        // start.
        d.bufferFrames = frames;
        return 0;
    }
    quiesce(d, lock);
    d.bufferFrames = frames;
    finishTransition(d);
    return 0;
}

bool ioRunning(Device& d)
{
    std::lock_guard lock(d.ctl);
    return d.engineOn;
}

void markDead(Device& d)
{
    std::unique_lock lock(d.ctl);
    waitWhileBusy(d, lock);
    if (d.dead)
        return;
    // Checked after waiting, so two concurrent calls mark the device dead only once.
    d.dead = true;
    for (auto& slot : d.procs)
        slot.started.store(false);
    if (d.engineOn)
        quiesce(d, lock);
    else
        d.busy = true;
    finishTransition(d);
}

void checkDeviceAlive(Device& d)
{
    const AudioObjectPropertyAddress alive { kAudioDevicePropertyDeviceIsAlive, kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain };
    UInt32 value = 0, size = 0;
    const OSStatus status = (*d.driver->ref)
                                ->GetPropertyData(d.driver->ref, d.driverID, getpid(), &alive, 0, nullptr,
                                                  sizeof value, &size, &value);
    // The flag is cleared before any markDead, so a later queueDeathCheck can queue a new check
    // even while this one is still handling the death.
    d.deathCheckQueued.store(false);
    if (status != 0 || value == 0)
        markDead(d);
}

void stopAllProcs(Device& d)
{
    // Handles are gathered under ctl and stopped after it is released, because stopProc takes ctl
    // itself.
    std::vector<AudioDeviceIOProcID> started;
    {
        std::lock_guard lock(d.ctl);
        for (auto& slot : d.procs)
            if (slot.inUse.load() && slot.started.load())
                started.push_back(slot.id);
    }
    for (auto id : started)
        stopProc(d, id);
}

void queueDeathCheck(Device& d)
{
    // The exchange keeps at most one check pending per device; the Device must still exist when
    // the queued function runs.
    if (! d.deathCheckQueued.exchange(true))
        dispatch_async_f(serverQueue(), &d, [](void* context) { checkDeviceAlive(*static_cast<Device*>(context)); });
}

} // namespace audioserver
