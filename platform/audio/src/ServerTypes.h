// The simulated audio server's records: loaded drivers, the devices that clients run I/O on, and
// their registered callbacks. Records are never freed while the process runs, so a pointer to one
// stays valid on every thread.
#pragma once

#include <CoreAudio/AudioHardware.h>
#include <CoreAudio/AudioServerPlugIn.h>
#include <platform/AudioServer.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audioserver
{

struct Driver;

// The host table handed to one driver. It is the first member, so the host reference the driver
// passes back leads to its driver.
struct HostContext
{
    AudioServerPlugInHostInterface table;
    Driver* driver;
};

struct Driver
{
    HostContext host;
    std::string bundleID;
    CFStringRef bundleIDString = nullptr;
    AudioServerPlugInDriverRef ref = nullptr;
    AudioObjectID plugInID = 0; // the client ID of its plug-in object
};

constexpr int kMaxStreams = 8;  // per direction
constexpr int kMaxIOProcs = 32; // per device

enum class Direction
{
    input = 0,
    output = 1
};

// One registered I/O callback. `started` and the stream flags are atomics: they are written by
// client threads at any time and read by the cycle. proc, clientData and id are written only
// while the slot is not started and published by the release store that starts it.
struct IOProcSlot
{
    std::atomic<bool> inUse { false };
    std::atomic<bool> started { false };
    AudioDeviceIOProc proc = nullptr;
    void* clientData = nullptr;
    AudioDeviceIOProcID id = nullptr;
    std::array<std::atomic<bool>, kMaxStreams> streamOn[2];
};

struct StreamBuffers
{
    AudioObjectID driverStreamID = 0;
    UInt32 channels = 0;
    std::vector<float> main;    // what the driver reads into (input) or the mix (output)
    std::vector<float> scratch; // one callback's output before it is mixed
};

// What one run of a device's I/O works with. Written only while no cycle can read it (see
// Device); read and advanced by the cycle.
struct EngineState
{
    bool stepped = false;
    UInt32 bufferFrames = 0;
    Float64 ticksPerFrame = 0;
    Float64 zeroSampleTime = 0;
    UInt64 zeroHostTime = 0;
    Float64 nextSampleTime = 0; // N of the next cycle: it reads [N - B, N), writes [N + B, N + 2B)
    UInt64 cycleCounter = 0;
    std::vector<StreamBuffers> streams[2];
    std::vector<char> inputList;  // AudioBufferList storage for one callback's input
    std::vector<char> outputList; // and output
};

// A device that a client has run I/O on, or asked about its I/O.
//
// Threads: client threads call the control operations (create, destroy, start, stop), the
// server's queue runs configuration changes and removals, and one cycle thread (the device's I/O
// thread, or a test stepping the virtual clock) runs the cycles.
// - `ctl` serialises the control operations. It is never held while waiting for a cycle, so a
//   callback may call back into the server.
// - A cycle is bracketed by two increments of `cycleEpoch` (odd while it runs) and only runs
//   while `ioActive` is set. A controller clears `ioActive` (or a callback's `started`) and then
//   waits for an odd epoch to move on: both sides use sequentially consistent operations, so
//   either the cycle sees the cleared flag or the controller sees the cycle and waits for it.
//   That is what makes AudioDeviceStop synchronous.
// - EngineState is written only while `ioActive` is clear and no cycle runs, and published by
//   the store that sets `ioActive`.
// - `busy` marks a controller between stopping the engine and restarting it; others wait for it
//   on `ctlChanged`, except a callback, which never waits.
struct Device
{
    AudioObjectID clientID = 0;
    Driver* driver = nullptr;
    AudioObjectID driverID = 0;

    std::mutex ctl;
    std::condition_variable ctlChanged;
    bool busy = false;
    bool dead = false;
    bool engineOn = false; // the driver's StartIO is outstanding
    UInt32 bufferFrames = kAudioServerDefaultIOBufferFrameSize;

    std::array<IOProcSlot, kMaxIOProcs> procs;

    std::atomic<bool> ioActive { false };
    std::atomic<UInt64> cycleEpoch { 0 };
    std::atomic<bool> deferredStop { false }; // a callback stopped the last started callback
    std::atomic<bool> deathCheckQueued { false };
    std::atomic<UInt64> cycleCount { 0 };
    // Copies of the engine's mode and next due time that the stepper reads without a cycle.
    // The mode is fixed while the engine runs.
    std::atomic<bool> steppedIO { false };
    std::atomic<UInt64> nextDueTicks { 0 };
    EngineState engine;

    // The I/O thread of a real-clock run.
    std::thread ioThread;
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool quit = false; // guarded by wakeMutex
};

} // namespace audioserver
