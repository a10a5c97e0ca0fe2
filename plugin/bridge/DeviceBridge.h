#pragma once

#include <juce_events/juce_events.h>

#include <CoreAudio/AudioHardware.h>

#include "bridge/BridgeClient.h"
#include "bridge/BridgeStatus.h"

#include <pthread.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

//==============================================================================
/**
    A plug-in process's connection to one virtual device of the loopback driver.

    Finds the driver and the device, asks the driver to create, renew and remove a named device,
    keeps the device's sample rate and the registered FIFOs' device-side rate in step, runs the
    device I/O callback and publishes a BridgeStatus for the window. All of that happens in one
    housekeeping tick, run once by the constructor and then every 300 ms on the message thread.

    Threads:
    - message thread: the timer and every tick but the first (which runs on the creating thread);
      deviceId, ioProcId, lastRateRequest, announceTicks and announceFailed belong to the tick.
    - host threads: construction, named(), add() and remove().
    - device I/O thread: ioProc only; it try-locks `lock` and holds it for the whole cycle, so
      remove() returns only once no cycle can still be using the removed client.

    Lock order: the registry lock, then `tickLock`, then `lock`. No Core Audio call is made while
    `lock` is held.
*/
class DeviceBridge : private juce::Timer
{
public:
    /** Builds the bridge for an instance name (empty for the default device), runs the first
        tick on this thread and starts the 300 ms timer. */
    explicit DeviceBridge (const juce::String& instanceName);

    /** Stops the timer, waits for a tick still running on the message thread, stops the I/O
        callback and, for a named device that was announced, asks the driver to remove it. */
    ~DeviceBridge() override;

    /** The live bridge for a trimmed, non-empty instance name, or a new one. */
    static std::shared_ptr<DeviceBridge> named (const juce::String& trimmedName);

    /** Registers a client (once) and hands it the device rate. */
    void add (BridgeClient* client);

    /** Unregisters a client; once this returns the I/O callback no longer touches it. */
    void remove (BridgeClient* client);

    /** The device name the driver shows: the flavour's name, plus " (name)" for a named bridge. */
    juce::String displayName() const;

    /** One tick: announce, device lookup, rate following, I/O callback start and stop, status. */
    void housekeeping();

    /** Creates or renews (add) or removes (not add) the named device; true when the driver
        accepted the request. */
    bool announce (bool add);

    /** The flavour's device I/O callback, registered with this bridge as client data. The Send
        callback lives in SendIoProc.cpp, the Return one in ReturnIoProc.cpp. */
    static OSStatus ioProc (AudioObjectID device,
                            const AudioTimeStamp* now,
                            const AudioBufferList* inputData,
                            const AudioTimeStamp* inputTime,
                            AudioBufferList* outputData,
                            const AudioTimeStamp* outputTime,
                            void* clientData);

    static constexpr int kScratchChannels = 24;
    static constexpr int kScratchFrames = 2048;
    static constexpr int kTimerPeriodMs = 300;
    static constexpr int kAnnounceEveryTicks = 10;

    const juce::String name;
    const juce::String uid;
    std::atomic<int32_t> channelsNeeded { 0 };
    int32_t announceTicks = 0;
    bool announceFailed = false;
    pthread_mutex_t lock;
    juce::Array<BridgeClient*> clients;
    AudioObjectID deviceId = 0;
    AudioDeviceIOProcID ioProcId = nullptr;
    std::atomic<int32_t> status { BridgeStatus::notFound };
    std::atomic<double> deviceRate { 48000.0 };
    std::atomic<double> hostRate { 0.0 };
    double lastRateRequest = 0.0;
    juce::HeapBlock<float> scratch;
    float* scratchChannels[kScratchChannels] = {};

private:
    void timerCallback() override;

    AudioObjectID findDevice() const;
    double followRate (int numClients);
    bool startIoProc();
    void switchOffUnusedStreams (AudioDeviceIOProcID id);
    void stopIoProc();
    void storeDeviceRateInClients (double rate);

    // Held for a whole tick, so the destructor can wait for a tick that is running on the
    // message thread without itself waiting for the message thread.
    std::mutex tickLock;

    // The process-wide registry of named bridges: trimmed name -> weak reference. It never
    // keeps a bridge alive; the processors hold the shared references.
    struct Registry
    {
        std::mutex lock;
        std::map<juce::String, std::weak_ptr<DeviceBridge>> bridges;
    };
    static Registry& registry();

    JUCE_DECLARE_NON_COPYABLE (DeviceBridge)
};
