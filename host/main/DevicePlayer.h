// The application that plays into a device's output (the Return direction's second client):
// silence for `leadFrames`, then the signal, then silence again.
//
// Threads: the I/O callback runs on the device's I/O thread (or the stepping thread on the
// virtual clock) and only reads the signal, which nothing changes while it plays; it publishes
// how far it has played with a relaxed store, which the report only displays. Where the played
// frames fall in time is kept by a FrameClock (see there). The bridge's callback, which pushes the
// device's input into the watched FIFO, runs before this one in every cycle (it registered
// first), so each cycle this callback logs what that push did with the cycle's input.
#pragma once

#include "DeviceClient.h"
#include "FrameClock.h"
#include "SignalSource.h"
#include "WakeMeter.h"
#include "WriterLog.h"

#include "bridge/DriftFifo.h"

#include <atomic>
#include <cstdint>

class DevicePlayer
{
public:
    // clockOrigin: the host time at which the job's clock started. watched (may be null): the
    // FIFO the device's input goes into, whose writes are logged in `log` at every cycle.
    DevicePlayer(AudioObjectID device, const SignalSource& signal, int64_t leadFrames, uint64_t clockOrigin,
                 const DriftFifo* watched = nullptr, WriterLog* log = nullptr);

    DeviceClient& client() { return deviceClient; }

    // How late the device's I/O thread ran this client's cycles (real clock).
    const WakeMeter& wakeMeter() const { return wake; }

    bool start() { return deviceClient.start(ioProc, this, false); }
    void stop() { deviceClient.stop(); }

    // Frames of the signal played so far (the lead not counted).
    int64_t signalFramesPlayed() const;
    // Where the signal's frames were played on the job's clock, played at `rate`.
    FrameTimes signalTimes(double rate) const { return clock.times(origin, rate).shifted(lead); }
    // Where the played frames (the lead included) stand in the device's sample time.
    std::vector<FrameClock::Run> sampleTimes() const { return clock.sampleTimes(); }
    int64_t framesPlayed() const { return played.load(std::memory_order_relaxed); }
    int64_t leadFrames() const { return lead; }

private:
    static OSStatus ioProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                           AudioBufferList* output, const AudioTimeStamp*, void* clientData);

    DeviceClient deviceClient;
    WakeMeter wake;
    const SignalSource& signal;
    const int64_t lead;
    const uint64_t origin;
    FrameClock clock;
    std::atomic<int64_t> played { 0 };
    const DriftFifo* const fifo;
    WriterLog* const writes;
    int64_t lastWritten = -1; // I/O thread only
};
