// One I/O cycle of a device, as the system's audio server runs it: follow the driver's
// zero-timestamp clock, read the input when a callback wants it, call every started callback,
// mix their outputs and hand the mix to the driver. Nothing here allocates or waits.
#include "Server.h"

#include <mach/mach_time.h>

#include <cmath>
#include <cstring>

namespace audioserver
{
namespace
{

// The device whose cycle the current thread is running; CycleScope saves the previous value so
// that a nested cycle restores it.
thread_local const Device* tCycleDevice = nullptr;

// Resynchronise a real-clock run that fell this far behind (the process was stalled) rather
// than run the missed cycles back to back.
constexpr Float64 kMaxLagFrames = 8192;

// Brackets a cycle: the epoch is odd while it runs (see Device).
class CycleScope
{
public:
    // Makes the epoch odd before anything else in the cycle runs. Example: 4 becomes 5 while the
    // cycle runs, then 6 afterwards.
    explicit CycleScope(Device& d) : device(d), previous(tCycleDevice)
    {
        device.cycleEpoch.fetch_add(1);
        tCycleDevice = &device;
    }
    // Runs on every return path of runCycle, early ones included, so the epoch is always even
    // again afterwards and anyone waiting on it is woken.
    ~CycleScope()
    {
        tCycleDevice = previous;
        device.cycleEpoch.fetch_add(1);
        device.cycleEpoch.notify_all();
    }
    CycleScope(const CycleScope&) = delete;
    CycleScope& operator=(const CycleScope&) = delete;

private:
    Device& device;
    const Device* previous;
};

Float64 hostTimeOf(const EngineState& e, Float64 sampleTime)
{
    // Maps sample time to host time linearly from the zero timestamp. Example: zeroHost 1000,
    // zeroSample 0, 10 ticks per frame and sample 50 give 1500. A negative result is clamped to 0
    // so it cannot wrap when converted to UInt64.
    const Float64 host = Float64(e.zeroHostTime) + (sampleTime - e.zeroSampleTime) * e.ticksPerFrame;
    return host > 0 ? host : 0;
}

AudioTimeStamp stampAt(const EngineState& e, Float64 sampleTime)
{
    AudioTimeStamp stamp {};
    stamp.mSampleTime = sampleTime;
    stamp.mHostTime = UInt64(std::llround(hostTimeOf(e, sampleTime)));
    stamp.mRateScalar = 1.0;
    stamp.mFlags = kAudioTimeStampSampleHostTimeValid | kAudioTimeStampRateScalarValid;
    return stamp;
}

void doOperation(Device& d, UInt32 operation, StreamBuffers& stream, const AudioServerPlugInIOCycleInfo& info)
{
    auto ref = d.driver->ref;
    auto* table = *ref;
    const UInt32 frames = info.mNominalIOBufferFrameSize;
    // Each stream gets its own Begin, Do and End bracket; the stream's main buffer is the only
    // buffer passed.
    table->BeginIOOperation(ref, d.driverID, 0, operation, frames, &info);
    table->DoIOOperation(ref, d.driverID, stream.driverStreamID, 0, operation, frames, &info, stream.main.data(),
                         nullptr);
    table->EndIOOperation(ref, d.driverID, 0, operation, frames, &info);
}

AudioBufferList* fillList(std::vector<char>& storage, std::vector<StreamBuffers>& streams,
                          const std::array<std::atomic<bool>, kMaxStreams>& on, bool available, bool useScratch,
                          UInt32 frames, bool* used)
{
    // storage must already be large enough for an AudioBufferList with one entry per stream.
    auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
    list->mNumberBuffers = UInt32(streams.size());
    for (size_t s = 0; s < streams.size(); ++s)
    {
        auto& stream = streams[s];
        const bool enabled = available && on[s].load();
        float* data = useScratch ? stream.scratch.data() : stream.main.data();
        const UInt32 bytes = frames * stream.channels * UInt32(sizeof(float));
        // Enabled output scratch is cleared, so a callback that writes nothing contributes silence
        // to the mix.
        if (enabled && useScratch)
            std::memset(data, 0, bytes);
        list->mBuffers[s].mNumberChannels = stream.channels;
        // A stream the callback has off, or input not read this cycle, appears with a null pointer
        // and zero size.
        list->mBuffers[s].mDataByteSize = enabled ? bytes : 0;
        list->mBuffers[s].mData = enabled ? data : nullptr;
        if (used != nullptr)
            used[s] = enabled;
    }
    return list;
}

} // namespace

bool inCycleOf(const Device& device)
{
    return tCycleDevice == &device;
}

bool nextSteppedDue(const Device& device, UInt64& dueTicks)
{
    // Reports a due time only while the device is stepped and its I/O is active.
    if (! device.steppedIO.load() || ! device.ioActive.load())
        return false;
    dueTicks = device.nextDueTicks.load();
    return true;
}

bool runCycle(Device& d)
{
    // The scope is opened before the active check, so even a call that does nothing bumps the
    // epoch twice.
    CycleScope scope(d);
    if (! d.ioActive.load())
        return false;

    EngineState& e = d.engine;
    auto ref = d.driver->ref;
    auto* table = *ref;
    Float64 zeroSample = 0;
    UInt64 zeroHost = 0, seed = 0;
    // A failed zero-timestamp read ends the cycle without advancing time and queues a check of
    // whether the device is gone.
    if (table->GetZeroTimeStamp(ref, d.driverID, 0, &zeroSample, &zeroHost, &seed) != 0)
    {
        queueDeathCheck(d); // the device is probably gone
        return false;
    }
    e.zeroSampleTime = zeroSample;
    e.zeroHostTime = zeroHost;

    const UInt32 frames = e.bufferFrames;
    if (! e.stepped)
    {
        const UInt64 now = mach_absolute_time();
        const Float64 current = zeroSample + (Float64(now) - Float64(zeroHost)) / e.ticksPerFrame;
        // Example: current 20000.6 and next 10000 is a lag of 10000.6, more than 8192, so next
        // becomes 20000. Stepped runs never skip cycles.
        if (current - e.nextSampleTime > kMaxLagFrames)
            e.nextSampleTime = std::floor(current);
    }
    const Float64 sampleTime = e.nextSampleTime;

    AudioServerPlugInIOCycleInfo info {};
    info.mIOCycleCounter = e.cycleCounter;
    info.mNominalIOBufferFrameSize = frames;
    // Input covers the buffer before the cycle's sample time, and output covers the buffer after
    // it.
    info.mInputTime = stampAt(e, sampleTime - frames);
    info.mOutputTime = stampAt(e, sampleTime + frames);
    info.mMainHostTime = stampAt(e, sampleTime);
    info.mDeviceHostTicksPerFrame = e.ticksPerFrame;

    Boolean willRead = false, willWrite = false, inPlace = false;
    table->WillDoIOOperation(ref, d.driverID, 0, kAudioServerPlugInIOOperationReadInput, &willRead, &inPlace);
    table->WillDoIOOperation(ref, d.driverID, 0, kAudioServerPlugInIOOperationWriteMix, &willWrite, &inPlace);

    auto& inputs = e.streams[int(Direction::input)];
    auto& outputs = e.streams[int(Direction::output)];
    // Input is read only if some started callback has an input stream on and the driver says it
    // will read.
    bool wantInput = false;
    for (auto& slot : d.procs)
        if (slot.started.load())
            for (size_t s = 0; s < inputs.size(); ++s)
                wantInput |= slot.streamOn[int(Direction::input)][s].load();
    const bool haveInput = wantInput && willRead;
    if (haveInput)
        for (auto& stream : inputs)
            doOperation(d, kAudioServerPlugInIOOperationReadInput, stream, info);

    // Both arrays are indexed by output stream, so there can be at most kMaxStreams output
    // streams.
    bool mixed[kMaxStreams] = {};
    bool used[kMaxStreams] = {};
    for (auto& slot : d.procs)
    {
        if (! slot.started.load())
            continue;
        // The callback and its data are read once per slot, so both come from the same moment.
        const AudioDeviceIOProc proc = slot.proc;
        void* const clientData = slot.clientData;
        AudioBufferList* in = fillList(e.inputList, inputs, slot.streamOn[int(Direction::input)], haveInput, false,
                                       frames, nullptr);
        AudioBufferList* out = fillList(e.outputList, outputs, slot.streamOn[int(Direction::output)], true, true,
                                        frames, used);
        proc(d.clientID, &info.mMainHostTime, in, &info.mInputTime, out, &info.mOutputTime, clientData);
        for (size_t s = 0; s < outputs.size(); ++s)
        {
            if (! used[s])
                continue;
            auto& stream = outputs[s];
            // The first callback to use a stream copies its scratch into main, and later ones add
            // to it. Example: 0.25 and 0.5 give 0.75.
            if (! mixed[s])
                std::memcpy(stream.main.data(), stream.scratch.data(), stream.main.size() * sizeof(float));
            else
                for (size_t i = 0; i < stream.main.size(); ++i)
                    stream.main[i] += stream.scratch[i];
            mixed[s] = true;
        }
    }

    bool anyMixed = false;
    for (size_t s = 0; s < outputs.size(); ++s)
        anyMixed |= mixed[s];
    // Nothing is written unless some callback produced output and the driver writes. Streams no
    // callback used are cleared first, so an earlier cycle's mix is not sent again.
    if (anyMixed && willWrite)
    {
        for (size_t s = 0; s < outputs.size(); ++s)
        {
            if (! mixed[s])
                std::memset(outputs[s].main.data(), 0, outputs[s].main.size() * sizeof(float));
            doOperation(d, kAudioServerPlugInIOOperationWriteMix, outputs[s], info);
        }
    }

    e.nextSampleTime = sampleTime + frames;
    ++e.cycleCounter;
    // Rounded up, so the next cycle never falls due before the host time of its first sample.
    d.nextDueTicks.store(UInt64(std::ceil(hostTimeOf(e, e.nextSampleTime))));
    d.cycleCount.fetch_add(1);
    return true;
}

} // namespace audioserver
