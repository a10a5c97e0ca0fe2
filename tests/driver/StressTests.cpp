// Concurrency: clients create, renew, replace and remove named devices and change rates
// while I/O runs on other threads and the sweep retires and frees slots. Bounded rounds;
// meant to run under ThreadSanitizer and AddressSanitizer.

#include "DriverClient.h"

#include <platform/VirtualClock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kClientRounds = 300;
constexpr int kIORounds = 300;
constexpr int kClockSteps = 60;
constexpr int kUIDs = 6;

std::string uidOf (int i)
{
    return "s" + std::to_string (i);
}

UInt32 ChannelsOf (const DriverClient& d, AudioObjectID device)
{
    AudioStreamBasicDescription format {};
    UInt32 size = 0;
    if (d.get (device + 2, kAudioStreamPropertyVirtualFormat, kAudioObjectPropertyScopeGlobal, &format, sizeof (format),
               &size)
        != 0)
        return 0;
    return format.mChannelsPerFrame;
}

// Device list without test assertions: sizes may change between the two calls.
std::vector<AudioObjectID> Devices (const DriverClient& d)
{
    std::vector<AudioObjectID> ids (40, 0);
    const auto address = Address (kAudioPlugInPropertyDeviceList);
    UInt32 size = 0;
    if (d.api().GetPropertyData (d.ref, 1, 0, &address, 0, nullptr, UInt32 (ids.size() * 4), &size, ids.data()) != 0)
        return {};
    ids.resize (size / 4);
    return ids;
}
} // namespace

TEST (DriverStress, DevicesChangeWhileIORuns)
{
    DriverUnderTest t = StartDriver();
    ASSERT_EQ (t.initStatus, 0);
    const DriverClient& d = t.driver;
    std::atomic<int> unexpected { 0 };
    std::atomic<bool> clientsDone { false };

    auto client = [&] (int seed) {
        for (int round = 0; round < kClientRounds; ++round)
        {
            const int pick = (seed * 7 + round * 3) % kUIDs;
            const std::string uid = uidOf (pick);
            if (round % 11 == 5)
            {
                if (d.removeDevice (uid.c_str()) != 0)
                    ++unexpected;
                continue;
            }
            // Mostly renewals; now and then another channel count or name replaces.
            const int channels = 1 + (round / 20 + pick) % 4;
            const std::string name = (round % 37 == 0) ? "Other " + uid : "Name " + uid;
            const std::string value = uid + "\t" + name + "\t" + std::to_string (channels);
            const OSStatus status = d.addDevice (value.c_str());
            if (status != 0 && status != kAudioHardwareIllegalOperationError)
                ++unexpected;
            if (d.deviceForUID (uid.c_str()) == 0xDEADBEEF)
                ++unexpected;
        }
    };

    auto rates = [&] {
        for (int round = 0; ! clientsDone.load(); ++round)
            for (AudioObjectID device : Devices (d))
            {
                const OSStatus set = d.setRate (device, round % 2 ? 44100.0 : 96000.0);
                if (set != 0 && set != kAudioHardwareUnknownPropertyError && set != kAudioHardwareBadObjectError)
                    ++unexpected;
                const OSStatus performed =
                    d.api().PerformDeviceConfigurationChange (d.ref, device, UInt64 (round % 4), nullptr);
                if (performed != 0 && performed != kAudioHardwareBadObjectError)
                    ++unexpected;
            }
    };

    auto io = [&] (int seed) {
        std::vector<float> buffer (256 * 64);
        for (int round = 0; round < kIORounds; ++round)
        {
            const auto devices = Devices (d);
            if (devices.empty())
                continue;
            const AudioObjectID device = devices[size_t (round + seed) % devices.size()];
            const UInt32 channels = ChannelsOf (d, device);
            if (channels == 0)
                continue; // gone since the list was read
            if (d.api().StartIO (d.ref, device, 0) != 0)
                continue;
            Float64 sampleTime = 0;
            UInt64 hostTime = 0, seed64 = 0;
            (void) d.api().GetZeroTimeStamp (d.ref, device, 0, &sampleTime, &hostTime, &seed64);
            for (size_t i = 0; i < size_t (channels) * 256; ++i)
                buffer[i] = float (round);
            const Float64 at = Float64 (round) * 256 + 16000;
            (void) d.doIO (device, device + 2, kAudioServerPlugInIOOperationWriteMix, buffer.data(), 256, at);
            (void) d.doIO (device, device + 1, kAudioServerPlugInIOOperationReadInput, buffer.data(), 256, at);
            UInt32 isRunning = 0, size = 0;
            (void) d.get (device, kAudioDevicePropertyDeviceIsRunning, kAudioObjectPropertyScopeGlobal, &isRunning,
                          sizeof (isRunning), &size);
            (void) d.api().StopIO (d.ref, device, 0);
        }
    };

    // Runs for as long as the others do (at least kClockSteps steps), so sweeps retire
    // and free slots while devices are being used.
    std::atomic<int> busy { 5 };
    auto clock = [&] {
        for (int step = 0; step < kClockSteps || (busy.load() > 0 && step < 100 * kClockSteps); ++step)
        {
            VirtualClock_Advance (3 * kTicksPerSecond);
            std::this_thread::yield();
        }
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back ([&, i] {
            client (i);
            --busy;
        });
    for (int i = 0; i < 2; ++i)
        threads.emplace_back ([&, i] {
            io (i);
            --busy;
        });
    threads.emplace_back (clock);
    std::thread rateThread (rates);
    for (auto& thread : threads)
        thread.join();
    clientsDone = true;
    rateThread.join();
    Dispatch_WaitIdle();

    EXPECT_EQ (unexpected.load(), 0);

    // At most one live device per UID, each found again by its UID.
    std::set<std::string> uids;
    for (AudioObjectID device : d.devices())
    {
        const std::string uid = d.string (device, kAudioDevicePropertyDeviceUID);
        EXPECT_TRUE (uids.insert (uid).second) << uid;
        EXPECT_EQ (d.deviceForUID (uid.c_str()), device);
    }

    // Once every lease has run out and the sweep has freed the slots, all 32 are usable.
    VirtualClock_Advance (80 * kTicksPerSecond);
    EXPECT_EQ (d.devices(), (std::vector<AudioObjectID> { 2 }));
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (d.addDevice (("after" + std::to_string (i) + "\tAfter\t1").c_str()), 0) << i;
}
