// The application that records a device's input (the Send direction's second client).
//
// Threads: the I/O callback runs on the device's I/O thread (or the stepping thread on the
// virtual clock); it only appends to storage allocated up front and publishes how many frames
// it holds with a release store, so the report may read the count at any time and the owner may
// read the frames once stop() has returned. Where the frames fall in time is kept by a
// FrameClock (see there).
#pragma once

#include "DeviceClient.h"
#include "FifoMeter.h"
#include "FrameClock.h"
#include "WakeMeter.h"
#include "WavFile.h"

#include <atomic>
#include <cstdint>
#include <vector>

class DeviceRecorder
{
public:
    // Keeps the first `channels` channels of the input, up to capacityFrames frames. meter (may
    // be null) is sampled after every cycle with the frames the device has run since the start
    // and the cycle's time on the job's clock, which started at host time clockOrigin.
    DeviceRecorder(AudioObjectID device, int channels, int64_t capacityFrames, FifoMeter* meter,
                   uint64_t clockOrigin);

    DeviceClient& client() { return deviceClient; }

    // How late the device's I/O thread ran this client's cycles (real clock).
    const WakeMeter& wakeMeter() const { return wake; }

    bool start() { return deviceClient.start(ioProc, this, true); }
    void stop() { deviceClient.stop(); }

    int64_t frames() const { return storedFrames.load(std::memory_order_acquire); }

    // After stop(): what was recorded.
    WavData take(double rate);
    // Where the recorded frames fall on the job's clock, recorded at `rate`.
    FrameTimes frameTimes(double rate) const { return clock.times(origin, rate); }
    // Where the recorded frames stand in the device's sample time.
    std::vector<FrameClock::Run> sampleTimes() const { return clock.sampleTimes(); }

private:
    static OSStatus ioProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input, const AudioTimeStamp*,
                           AudioBufferList*, const AudioTimeStamp*, void* clientData);

    DeviceClient deviceClient;
    WakeMeter wake;
    const int channels;
    const int64_t capacity;
    FifoMeter* const meter;
    const uint64_t origin;
    FrameClock clock;
    std::vector<float> samples;
    std::atomic<int64_t> storedFrames { 0 };
    int64_t deviceFrames = 0; // I/O thread only
};
