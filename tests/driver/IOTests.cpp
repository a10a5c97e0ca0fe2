// The loopback I/O path: ring transfers, start and stop counting, and the zero-timestamp
// clock on the virtual clock.

#include "DriverClient.h"

#include <platform/VirtualClock.h>

#include <mach/mach_time.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr UInt32 kRing = 16384;

class LoopbackIO : public ::testing::Test
{
protected:
    // t must be declared before d, because members are initialised in declaration order and d
    // binds to t.driver; reordering them would leave d bound to an unconstructed object.
    DriverUnderTest t = StartDriver();
    const DriverClient& d = t.driver;
    AudioObjectID device = 0; // a 2-channel named device
    // Stream IDs follow the device ID: the input stream is device + 1 and the output stream is
    // device + 2, matching the stream list 101, 102 that device 100 reports elsewhere.
    AudioObjectID input = 0, output = 0;

    void SetUp() override
    {
        ASSERT_EQ (t.initStatus, 0);
        // The request is tab-separated: UID, name and channel count.
        ASSERT_EQ (d.addDevice ("io\tIO\t2"), 0);
        device = d.deviceForUID ("io");
        input = device + 1;
        output = device + 2;
        // This is the device's first start, so it anchors the zero-timestamp clock at the current
        // virtual time and clears the ring. Later tests read mach_absolute_time() as the anchor,
        // which holds only because the virtual clock does not move between here and the test body.
        ASSERT_EQ (d.api().StartIO (d.ref, device, 0), 0);
    }

    // Gives interleaved stereo samples that are all distinct, so a misplaced, swapped or dropped
    // sample fails a comparison; ramp (10, 1.0f) yields 1, 2, ..., 20 for 10 frames.
    static std::vector<float> ramp (UInt32 frames, float base)
    {
        std::vector<float> v (frames * 2);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = base + static_cast<float> (i);
        return v;
    }

    std::vector<float> read (UInt32 frames, Float64 sampleTime)
    {
        // The buffer is prefilled with -1, so samples the driver leaves alone differ from the
        // zeros it writes for silence.
        std::vector<float> v (frames * 2, -1.0f);
        EXPECT_EQ (d.readInput (device, v.data(), frames, sampleTime), 0);
        return v;
    }

    // Reads as 1 while at least one start is still unmatched by a stop, and 0 otherwise.
    UInt32 running() { return d.u32 (device, kAudioDevicePropertyDeviceIsRunning); }

    struct Stamp
    {
        Float64 sampleTime;
        UInt64 hostTime;
        UInt64 seed;
    };
    Stamp zeroTimeStamp (AudioObjectID id)
    {
        // The sample time starts at -1, so a call that fills nothing stands out against the 0 a
        // fresh clock reports.
        Stamp s { -1, 0, 0 };
        EXPECT_EQ (d.api().GetZeroTimeStamp (d.ref, id, 0, &s.sampleTime, &s.hostTime, &s.seed), 0);
        return s;
    }
};

// Ten stereo frames of zeros, 20 samples: what a read returns for frames that an earlier read has
// already taken.
const std::vector<float> kSilence10 (20, 0.0f);
} // namespace

TEST_F (LoopbackIO, WriteWrapsAtTheRingEndAndReadClearsWhatItTakes)
{
    const auto written = ramp (10, 1.0f);
    // Ten frames at sample time 16380: frames 0..3 land in ring positions 16380..16383 and frames
    // 4..9 wrap to positions 0..5.
    ASSERT_EQ (d.writeMix (device, written.data(), 10, 16380), 0);

    // Ring frames 16380..16383 and 0..5: the same positions one ring later.
    const auto tail = read (4, 16380 + kRing);
    // 2 * kRing maps to ring position 0, so this read picks up the six wrapped frames.
    const auto head = read (6, 2 * kRing);
    // The first 8 samples are the 4 frames that fit before the ring end.
    EXPECT_EQ (std::vector<float> (written.begin(), written.begin() + 8), tail);
    EXPECT_EQ (std::vector<float> (written.begin() + 8, written.end()), head);
    // Both reads cleared what they took, so the same positions now read as silence.
    EXPECT_EQ (read (10, 16380), kSilence10);

    ASSERT_EQ (d.writeMix (device, written.data(), 10, 16380), 0);
    // A single read across the wrap returns the whole write in order.
    EXPECT_EQ (read (10, 16380), written);
    EXPECT_EQ (read (10, 16380), kSilence10);
    // Positions 6..11 were never written after the start cleared the ring, so they read as zeros
    // and not as the -1 prefill.
    EXPECT_EQ (read (6, 6), std::vector<float> (12, 0.0f));
}

TEST_F (LoopbackIO, WriteOverwritesInsteadOfMixing)
{
    const auto first = ramp (8, 1.0f);
    const auto second = ramp (8, 100.0f);
    ASSERT_EQ (d.writeMix (device, first.data(), 8, 512), 0);
    ASSERT_EQ (d.writeMix (device, second.data(), 8, 512), 0);
    // The second write replaces the first outright; a mixing write would give sums such as 1 + 100
    // instead.
    EXPECT_EQ (read (8, 512), second);
}

TEST_F (LoopbackIO, AWholeRingMovesInOneCall)
{
    const auto written = ramp (kRing, 0.5f);
    ASSERT_EQ (d.writeMix (device, written.data(), kRing, 1000), 0);
    // A transfer of exactly kRing frames is allowed, and 1000 + 3 * kRing maps back to position
    // 1000. One frame more is refused in the next test.
    EXPECT_EQ (read (kRing, 1000 + 3 * kRing), written);
}

// Requests the driver cannot serve move nothing and are not reported as failures.
TEST_F (LoopbackIO, UnservableRequestsMoveNothing)
{
    const auto marker = ramp (8, 7.0f);
    // This marker at position 0 is checked at the end, to show that none of the refused calls
    // wrote over it or cleared it.
    ASSERT_EQ (d.writeMix (device, marker.data(), 8, 0), 0);

    std::vector<float> big ((kRing + 1) * 2, -1.0f);
    // kRing + 1 frames is more than the ring holds. The call still returns 0, but the buffer keeps
    // its -1 prefill.
    EXPECT_EQ (d.readInput (device, big.data(), kRing + 1, 0), 0);
    EXPECT_EQ (big, std::vector<float> ((kRing + 1) * 2, -1.0f));

    struct Case
    {
        const char* what;
        AudioObjectID device;
        AudioObjectID stream;
        UInt32 operation;
        Float64 sampleTime;
    };
    // Each case breaks one condition: a sample time that is negative, not a number or too large;
    // the wrong stream direction; a stream ID passed as the device; an unknown device; or an
    // operation the driver does not handle.
    const Case cases[] = {
        { "negative time", device, input, kAudioServerPlugInIOOperationReadInput, -1 },
        { "NaN time", device, input, kAudioServerPlugInIOOperationReadInput, std::nan ("") },
        { "huge time", device, input, kAudioServerPlugInIOOperationReadInput, 1e30 },
        { "output stream", device, output, kAudioServerPlugInIOOperationReadInput, 0 },
        { "stream as device", input, input, kAudioServerPlugInIOOperationReadInput, 0 },
        { "no device", 999, input, kAudioServerPlugInIOOperationReadInput, 0 },
        { "other operation", device, input, kAudioServerPlugInIOOperationProcessInput, 0 },
    };
    for (const auto& c : cases)
    {
        std::vector<float> buffer (16, -1.0f);
        // Each refusal still returns 0, so the buffer contents are the only sign that nothing
        // moved.
        EXPECT_EQ (d.doIO (c.device, c.stream, c.operation, buffer.data(), 8, c.sampleTime), 0) << c.what;
        EXPECT_EQ (buffer, std::vector<float> (16, -1.0f)) << c.what;
    }

    // A write on the input stream lands nowhere.
    const auto other = ramp (8, 50.0f);
    // Writing to the input stream must not reach position 0; the final read of the marker shows
    // that it did not.
    EXPECT_EQ (d.doIO (device, input, kAudioServerPlugInIOOperationWriteMix, const_cast<float*> (other.data()), 8, 0),
               0);

    AudioServerPlugInIOCycleInfo cycle {};
    std::vector<float> buffer (16, -1.0f);
    // A null cycle-info pointer, and in the next call a null buffer, are both refused silently
    // with status 0.
    EXPECT_EQ (d.api().DoIOOperation (d.ref, device, input, 0, kAudioServerPlugInIOOperationReadInput, 8, nullptr,
                                      buffer.data(), nullptr),
               0);
    EXPECT_EQ (d.api().DoIOOperation (d.ref, device, input, 0, kAudioServerPlugInIOOperationReadInput, 8, &cycle,
                                      nullptr, nullptr),
               0);
    EXPECT_EQ (buffer, std::vector<float> (16, -1.0f));
    // The marker is still intact, so no refused read cleared it either.
    EXPECT_EQ (read (8, 0), marker);
}

TEST_F (LoopbackIO, DriverTakesPartOnlyInReadInputAndWriteMix)
{
    struct Case
    {
        UInt32 operation;
        bool willDo;
    };
    const Case cases[] = {
        { kAudioServerPlugInIOOperationReadInput, true },    { kAudioServerPlugInIOOperationWriteMix, true },
        { kAudioServerPlugInIOOperationCycle, false },       { kAudioServerPlugInIOOperationThread, false },
        { kAudioServerPlugInIOOperationProcessMix, false },  { kAudioServerPlugInIOOperationConvertInput, false },
    };
    for (const auto& c : cases)
    {
        // Each flag starts at the opposite of the expected answer, so the check shows the driver
        // actually wrote it.
        Boolean willDo = ! c.willDo, inPlace = false;
        // Device 999 does not exist, yet the answer is the same, so it depends only on the
        // operation.
        EXPECT_EQ (d.api().WillDoIOOperation (d.ref, 999, 0, c.operation, &willDo, &inPlace), 0);
        EXPECT_EQ (bool (willDo), c.willDo) << std::hex << c.operation;
        EXPECT_TRUE (inPlace);
    }
    // Null output pointers are accepted and still return 0.
    EXPECT_EQ (d.api().WillDoIOOperation (d.ref, device, 0, kAudioServerPlugInIOOperationReadInput, nullptr, nullptr),
               0);
    // Begin and end return 0 even with a null cycle info.
    EXPECT_EQ (d.api().BeginIOOperation (d.ref, device, 0, kAudioServerPlugInIOOperationReadInput, 8, nullptr), 0);
    EXPECT_EQ (d.api().EndIOOperation (d.ref, device, 0, kAudioServerPlugInIOOperationReadInput, 8, nullptr), 0);
}

// Only the first start anchors the clock and clears the ring; further starts just count.
TEST_F (LoopbackIO, StartsAndStopsAreCounted)
{
    const auto api = d.api();
    const auto written = ramp (4, 3.0f);
    // Written before the second start, so the read at 195 can show that a second start leaves the
    // ring alone.
    ASSERT_EQ (d.writeMix (device, written.data(), 4, 100), 0);
    // The anchor comes from the first start in SetUp.
    const Stamp anchor = zeroTimeStamp (device);
    VirtualClock_Advance (kTicksPerSecond);

    EXPECT_EQ (api.StartIO (d.ref, device, 1), 0);
    // After a full second of virtual time the stamp still moves just one period, 1e9 / 48000 *
    // 16384 = 341333333.33 ticks, truncated. The second start therefore kept the old anchor
    // instead of re-anchoring at the current time.
    EXPECT_EQ (zeroTimeStamp (device).hostTime, anchor.hostTime + 341333333u); // one period at 48000
    EXPECT_EQ (api.StopIO (d.ref, device, 0), 0);
    // Two starts and one stop leave a count of 1, so the device is still running.
    EXPECT_EQ (running(), 1u);
    EXPECT_EQ (read (4, 100), written);

    // The count reaches 0 here.
    EXPECT_EQ (api.StopIO (d.ref, device, 1), 0);
    EXPECT_EQ (running(), 0u);
    // A further stop at count 0 returns 0 and leaves the count at 0, not wrapped around; a stop on
    // an unknown device also returns 0.
    EXPECT_EQ (api.StopIO (d.ref, device, 1), 0);
    EXPECT_EQ (api.StopIO (d.ref, 999, 0), 0);
    EXPECT_EQ (running(), 0u);

    // A new first start: new anchor, cleared ring.
    ASSERT_EQ (d.writeMix (device, written.data(), 4, 100), 0);
    // From a count of 0 this is a first start again: it re-anchors the clock at the current time
    // and clears the data written just above.
    EXPECT_EQ (api.StartIO (d.ref, device, 0), 0);
    EXPECT_EQ (running(), 1u);
    EXPECT_EQ (zeroTimeStamp (device).hostTime, mach_absolute_time());
    EXPECT_EQ (read (4, 100), std::vector<float> (8, 0.0f));

    // Only devices can be started: a stream ID, an unknown ID and the plug-in object (ID 1) are
    // all refused.
    EXPECT_EQ (api.StartIO (d.ref, input, 0), kAudioHardwareBadObjectError);
    EXPECT_EQ (api.StartIO (d.ref, 999, 0), kAudioHardwareBadObjectError);
    EXPECT_EQ (api.StartIO (d.ref, 1, 0), kAudioHardwareBadObjectError);
}

// A retired device can no longer be started or timed, and the slot that held it starts
// again from a count of 0 when a later device reuses it.
TEST_F (LoopbackIO, RetiredDeviceStopsAnsweringAndItsSlotStartsFresh)
{
    const auto api = d.api();
    // Removing the device retires it, and it stops answering start and timestamp calls.
    ASSERT_EQ (d.removeDevice ("io"), 0);
    EXPECT_EQ (api.StartIO (d.ref, device, 0), kAudioHardwareBadObjectError);
    Float64 sampleTime = 0;
    UInt64 hostTime = 0, seed = 0;
    EXPECT_EQ (api.GetZeroTimeStamp (d.ref, device, 0, &sampleTime, &hostTime, &seed), kAudioHardwareBadObjectError);
    // Stop is the one call that still returns 0 for a retired ID.
    EXPECT_EQ (api.StopIO (d.ref, device, 0), 0);

    // Fourteen seconds is past the 10 to 12.5 s delay after which the sweep frees the retired
    // slot, so the next device can take that slot.
    VirtualClock_Advance (14 * kTicksPerSecond);
    ASSERT_EQ (d.addDevice ("next\tNext\t2"), 0);
    const AudioObjectID next = d.deviceForUID ("next");
    ASSERT_EQ (d.devices(), (std::vector<AudioObjectID> { 2, next }));
    // The reused slot starts with a start count of 0 and does not inherit the 1 from the retired
    // device.
    EXPECT_EQ (d.u32 (next, kAudioDevicePropertyDeviceIsRunning), 0u);
    // Stopping the old ID cannot touch the new device.
    ASSERT_EQ (api.StartIO (d.ref, next, 0), 0);
    EXPECT_EQ (api.StopIO (d.ref, device, 0), 0);
    EXPECT_EQ (d.u32 (next, kAudioDevicePropertyDeviceIsRunning), 1u);
}

// The clock moves at most one period per call and never catches up.
TEST_F (LoopbackIO, ZeroTimeStampAdvancesOnePeriodPerCall)
{
    // This equals the anchor that SetUp set, because virtual time does not move unless a test
    // moves it.
    const UInt64 anchor = mach_absolute_time();
    const Float64 period = 1e9 / 48000.0 * kRing; // 341333333.33 ticks

    Stamp s = zeroTimeStamp (device);
    EXPECT_EQ (s.sampleTime, 0.0);
    EXPECT_EQ (s.hostTime, anchor);
    EXPECT_EQ (s.seed, 1u);

    // The truncated value 341333333 falls 0.33 tick short of a full period, so the count stays at
    // 0; one more tick completes it.
    VirtualClock_AdvanceTo (anchor + static_cast<UInt64> (period)); // just short of one period
    EXPECT_EQ (zeroTimeStamp (device).sampleTime, 0.0);
    VirtualClock_Advance (1);
    s = zeroTimeStamp (device);
    EXPECT_EQ (s.sampleTime, 16384.0);
    // The host time is the anchor plus the count times the period, truncated to whole ticks.
    EXPECT_EQ (s.hostTime, anchor + 341333333u);

    // 4.5 periods have elapsed, but each call adds at most one. The counts go 2, 3, 4 and then
    // stay at 4, since the fifth period is not yet complete; they never catch up to the current
    // time.
    VirtualClock_AdvanceTo (anchor + static_cast<UInt64> (4.5 * period));
    const Float64 expected[] = { 32768, 49152, 65536, 65536, 65536 };
    for (Float64 e : expected)
    {
        s = zeroTimeStamp (device);
        EXPECT_EQ (s.sampleTime, e);
        // For the last entries, e / kRing = 4 and 4 * 341333333.33 truncates to 1365333333 ticks
        // past the anchor.
        EXPECT_EQ (s.hostTime, anchor + static_cast<UInt64> (e / kRing * period));
        // The seed stays 1 throughout, because counting periods never changes it.
        EXPECT_EQ (s.seed, 1u);
    }

    // Timestamps are kept per device, so a stream ID is refused.
    EXPECT_EQ (d.api().GetZeroTimeStamp (d.ref, input, 0, &s.sampleTime, &s.hostTime, &s.seed),
               kAudioHardwareBadObjectError);
}

// A rate change takes effect from the next call on, without moving the anchor or the
// count of periods.
TEST_F (LoopbackIO, RateChangeChangesThePeriodFromTheNextCall)
{
    const UInt64 anchor = mach_absolute_time();
    const Float64 period48 = 1e9 / 48000.0 * kRing;
    const Float64 period96 = 1e9 / 96000.0 * kRing;

    // 1.2 periods at 48000 allow one step, to a count of 1.
    VirtualClock_AdvanceTo (anchor + static_cast<UInt64> (1.2 * period48));
    EXPECT_EQ (zeroTimeStamp (device).sampleTime, 16384.0);

    // Action 3 selects 96000, the fourth rate in the list 44100, 48000, 88200, 96000; the next
    // call then uses the shorter period.
    ASSERT_EQ (d.api().PerformDeviceConfigurationChange (d.ref, device, 3, nullptr), 0);
    // 1.2 periods at 48000 are 2.4 periods at 96000: the count goes on from 1 to 2.
    Stamp s = zeroTimeStamp (device);
    EXPECT_EQ (s.sampleTime, 32768.0);
    // The host time is worked out again from the count and the new period: 2 * period96 is
    // 341333333.33 ticks, truncated.
    EXPECT_EQ (s.hostTime, anchor + static_cast<UInt64> (2 * period96));
    EXPECT_EQ (s.seed, 1u);
    // 2.4 periods at 96000 have elapsed, so the third is not yet complete and the count holds at
    // 2.
    EXPECT_EQ (zeroTimeStamp (device).sampleTime, 32768.0);
}
