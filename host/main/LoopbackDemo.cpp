/*
 * Creates a named device by setting a tab-separated request string on the Send plug-in, then
 * checks audio and the device's lifecycle. Two I/O procs run on the device and share one Session
 * through their data pointer: the writer plays a stereo tone computed from each frame's output
 * sample time, and the reader stores input frames at their input sample times. Once both have
 * stopped, the recording is compared with the tone recomputed at the same sample times, and every
 * sample must be equal. Then the same request is sent again to check renewal, and the device is
 * removed and must drop out of the listing.
 */
#include "LoopbackDemo.h"

#include "DeviceListing.h"

#include <platform/AudioServer.h>
#include <platform/VirtualClock.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr AudioObjectPropertySelector kAddDevice = CAFourCharCode("vtAd");
constexpr AudioObjectPropertySelector kRemoveDevice = CAFourCharCode("vtRm");
constexpr UInt32 kChannels = 2;
// Input at sample times at or beyond this is not stored; at 48000 Hz that is 2 s.
constexpr size_t kMaxFrames = 96000; // the longest recording, in device sample time
// The number of frames to wait for from the first written sample time on, and the least that the
// check needs; at 48000 Hz that is 0.25 s.
constexpr size_t kWantedFrames = 12000;

// The device a plug-in instance named "demo" gets: the named prefix and the hex of the name.
constexpr const char* kUID = "Vantrel_Send_N_64656d6f";
constexpr const char* kName = "Vantrel Send (demo)";

// The property's data is the CFStringRef itself, passed by address and sized as a pointer; the
// string is released whatever the status.
OSStatus setString(AudioObjectID object, AudioObjectPropertySelector selector, const std::string& value)
{
    CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, value.c_str(), kCFStringEncodingUTF8);
    const AudioObjectPropertyAddress address { selector, kAudioObjectPropertyScopeGlobal,
                                               kAudioObjectPropertyElementMain };
    const OSStatus status = AudioObjectSetPropertyData(object, &address, 0, nullptr, sizeof string, &string);
    CFRelease(string);
    return status;
}

// Depends only on sample time, channel and rate, so the writer and the final check get the same
// float: 0.5 amplitude, 440 Hz left and 660 Hz right.
float tone(size_t sampleTime, UInt32 channel, Float64 rate)
{
    const double frequency = channel == 0 ? 440.0 : 660.0;
    return float(0.5 * std::sin(2.0 * M_PI * frequency * double(sampleTime) / rate));
}

// firstWrite stays -1 until the writer's first cycle; received is interleaved stereo and seen
// marks which sample times the reader filled.
struct Session
{
    Float64 rate = 48000;
    std::atomic<Float64> firstWrite { -1 };
    std::vector<float> received = std::vector<float>(kMaxFrames * kChannels, 0.0f);
    std::vector<char> seen = std::vector<char>(kMaxFrames, 0);
    std::atomic<size_t> receivedAfterFirstWrite { 0 };
};

OSStatus writer(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                AudioBufferList* out, const AudioTimeStamp* outTime, void* data)
{
    auto& s = *static_cast<Session*>(data);
    auto* samples = static_cast<float*>(out->mBuffers[0].mData);
    if (samples == nullptr)
        return 0;
    Float64 expected = -1;
    // The exchange succeeds only while the value is still -1, so firstWrite keeps the output
    // sample time of the first cycle written.
    s.firstWrite.compare_exchange_strong(expected, outTime->mSampleTime);
    // One interleaved float buffer, so 4096 bytes give 4096 / 8 = 512 frames.
    const UInt32 frames = out->mBuffers[0].mDataByteSize / UInt32(sizeof(float) * kChannels);
    for (UInt32 i = 0; i < frames; ++i)
        for (UInt32 c = 0; c < kChannels; ++c)
            samples[i * kChannels + c] = tone(size_t(outTime->mSampleTime) + i, c, s.rate);
    return 0;
}

OSStatus reader(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp* inTime,
                AudioBufferList*, const AudioTimeStamp*, void* data)
{
    auto& s = *static_cast<Session*>(data);
    const auto* samples = static_cast<const float*>(in->mBuffers[0].mData);
    if (samples == nullptr)
        return 0;
    const UInt32 frames = in->mBuffers[0].mDataByteSize / UInt32(sizeof(float) * kChannels);
    // Read once per cycle: until the writer has run it is -1, and no frame of this cycle is
    // counted.
    const Float64 first = s.firstWrite.load();
    for (UInt32 i = 0; i < frames; ++i)
    {
        const size_t t = size_t(inTime->mSampleTime) + i;
        // Later frames of the cycle only lie further out, so the cycle stops here.
        if (t >= kMaxFrames)
            break;
        s.seen[t] = 1;
        for (UInt32 c = 0; c < kChannels; ++c)
            s.received[t * kChannels + c] = samples[i * kChannels + c];
        if (first >= 0 && Float64(t) >= first)
            ++s.receivedAfterFirstWrite;
    }
    return 0;
}

// Turns off the proc's one stream in offScope, so the proc handles only the other direction.
void useOnly(AudioObjectID device, AudioDeviceIOProcID id, AudioObjectPropertyScope offScope)
{
    AudioHardwareIOProcStreamUsage usage {};
    usage.mIOProc = reinterpret_cast<void*>(id);
    usage.mNumberStreams = 1;
    usage.mStreamIsOn[0] = 0;
    const AudioObjectPropertyAddress address { kAudioDevicePropertyIOProcStreamUsage, offScope,
                                               kAudioObjectPropertyElementMain };
    AudioObjectSetPropertyData(device, &address, 0, nullptr, sizeof usage, &usage);
}

// Two clients of one device: one plays a tone into its output, the other records its input.
bool passAudio(AudioObjectID device)
{
    Session session;
    UInt32 size = sizeof session.rate;
    const AudioObjectPropertyAddress rate { kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal,
                                            kAudioObjectPropertyElementMain };
    AudioObjectGetPropertyData(device, &rate, 0, nullptr, &size, &session.rate);

    AudioDeviceIOProcID playID = nullptr, recordID = nullptr;
    if (AudioDeviceCreateIOProcID(device, writer, &session, &playID) != 0
        || AudioDeviceCreateIOProcID(device, reader, &session, &recordID) != 0)
        return false;
    useOnly(device, playID, kAudioObjectPropertyScopeInput);
    useOnly(device, recordID, kAudioObjectPropertyScopeOutput);
    // Because of the short-circuit, playback is not started if recording fails; started is then
    // false and both waits below are skipped.
    const bool started = AudioDeviceStart(device, recordID) == 0 && AudioDeviceStart(device, playID) == 0;

    if (VirtualClock_IsEnabled())
    {
        // --fast: the device's cycles run here, one at a time, on the virtual clock.
        for (int cycle = 0; started && session.receivedAfterFirstWrite.load() < kWantedFrames && cycle < 1000; ++cycle)
            if (AudioServer_RunCycles(device, 1) != 0)
                break;
    }
    else
    {
        // On the real clock, polls every 10 ms for at most 5 s.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (started && session.receivedAfterFirstWrite.load() < kWantedFrames
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Once both have stopped, neither callback runs again: the recording is ours to read.
    AudioDeviceStop(device, playID);
    AudioDeviceStop(device, recordID);
    AudioDeviceDestroyIOProcID(device, playID);
    AudioDeviceDestroyIOProcID(device, recordID);

    const Float64 first = session.firstWrite.load();
    size_t compared = 0, different = 0;
    // With no write, the loop starts at kMaxFrames and runs zero times, so compared stays 0 and
    // the check fails.
    for (size_t t = first < 0 ? kMaxFrames : size_t(first); t < kMaxFrames; ++t)
    {
        if (! session.seen[t])
            continue;
        ++compared;
        for (UInt32 c = 0; c < kChannels; ++c)
            different += session.received[t * kChannels + c] != tone(t, c, session.rate);
    }
    std::printf("  audio: one client played a 440/660 Hz tone into the output from sample time %.0f; "
                "the other read %zu frames back from the input at the same sample times: %s\n",
                first, compared, compared > 0 && different == 0 ? "bit-exact" : "MISMATCH");
    // Fewer than kWantedFrames compared fails the check even when all of them matched.
    return started && compared >= kWantedFrames && different == 0;
}

} // namespace

bool runNamedDeviceDemo(AudioObjectID sendPlugIn)
{
    // UID, name and 2, separated by tabs; the same string is sent again below to renew the device.
    const std::string request = std::string(kUID) + "\t" + kName + "\t2";
    std::printf("\nNamed device through the Send driver's vtAd property (\"%s\"):\n", kUID);
    if (setString(sendPlugIn, kAddDevice, request) != 0)
    {
        std::printf("  create: refused\n");
        return false;
    }
    const AudioObjectID device = deviceForUID(kUID);
    std::printf("  created:\n");
    printDevice(device);

    const bool audioPassed = passAudio(device);

    // Renewal must succeed and the UID must still resolve to the same object.
    const bool renewed = setString(sendPlugIn, kAddDevice, request) == 0 && deviceForUID(kUID) == device;
    std::printf("  renewed: %s\n", renewed ? "same device, lease extended" : "FAILED");

    setString(sendPlugIn, kRemoveDevice, kUID);
    bool listed = false;
    for (AudioObjectID d : listDevices())
        listed |= d == device;
    // Removal counts only when the device is missing from the listing and its UID no longer
    // resolves.
    const bool removed = ! listed && deviceForUID(kUID) == kAudioObjectUnknown;
    std::printf("  removed: %s\n", removed ? "no longer listed" : "STILL LISTED");
    return audioPassed && renewed && removed;
}
