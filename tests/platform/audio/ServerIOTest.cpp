// The server's I/O half with a fake driver: cycle timing and buffers, mixing, stream usage, start
// and stop counting, stops from callbacks and other threads, configuration changes and removal.
#include "FakeDriver.h"
#include "ServerTestSupport.h"

#include <mach/mach_time.h>
#include <platform/AudioServer.h>
#include <platform/VirtualClock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

// Host time the virtual clock starts at. The first test expects a cycle's host time to be this
// plus its sample time times 1e9/48000, so the cycle at 512 frames falls near 5,010,666,667.
constexpr UInt64 kStart = 5'000'000'000ull;

// One recorded callback call: the current, input and output sample times, the host time of the
// current stamp, and the first input and output buffer pointers. Each pointer is null when its
// list has no buffers.
struct Call
{
    Float64 now, input, output;
    UInt64 nowHost;
    const void* inputData;
    const void* outputData;
    // -1 when the call got no input buffer. Otherwise it is the first input sample, which the
    // tests compare with the input sample time.
    float firstInput;
};

// A client: records its calls and writes `level` into every output sample.
struct Client
{
    AudioObjectID device = 0;
    AudioDeviceIOProcID id = nullptr;
    float level = 0;
    std::vector<Call> calls;
    std::function<void(Client&)> during; // runs inside the callback, after recording

    // Records the call first, then fills the output, then runs `during`. Inside `during`, `calls`
    // therefore already includes the current call.
    static OSStatus proc(AudioObjectID, const AudioTimeStamp* now, const AudioBufferList* in,
                         const AudioTimeStamp* inTime, AudioBufferList* out, const AudioTimeStamp* outTime,
                         void* data)
    {
        // The client data is the Client that `create` passed as `this`. The Client must stay at
        // the same address while its proc ID can be called.
        auto& c = *static_cast<Client*>(data);
        // Only the first buffer is inspected. A list with no buffers, as when input usage is off,
        // records a null pointer.
        const void* input = in->mNumberBuffers > 0 ? in->mBuffers[0].mData : nullptr;
        c.calls.push_back({ now->mSampleTime, inTime->mSampleTime, outTime->mSampleTime, now->mHostTime, input,
                            out->mNumberBuffers > 0 ? out->mBuffers[0].mData : nullptr,
                            input != nullptr ? static_cast<const float*>(input)[0] : -1.0f });
        // Writes `level` into every float of every output buffer that has data. A buffer whose
        // data is null, as when this client's output is switched off, is skipped.
        for (UInt32 b = 0; b < out->mNumberBuffers; ++b)
            if (auto* samples = static_cast<float*>(out->mBuffers[b].mData))
                for (UInt32 i = 0; i < out->mBuffers[b].mDataByteSize / sizeof(float); ++i)
                    samples[i] = c.level;
        if (c.during)
            c.during(c);
        return 0;
    }

    OSStatus create(AudioObjectID d)
    {
        device = d;
        // Reserving 4096 calls means `push_back` in the callback does not reallocate until a run
        // passes that many calls.
        calls.reserve(4096);
        return AudioDeviceCreateIOProcID(device, proc, this, &id);
    }
};

// Switches the client's single stream in `scope` on or off, and fails the test if the device
// refuses.
void setStreamUsage(const Client& c, AudioObjectPropertyScope scope, UInt32 on)
{
    AudioHardwareIOProcStreamUsage usage {};
    // The proc ID goes in `mIOProc`, and the device uses it to find which client the usage belongs
    // to.
    usage.mIOProc = reinterpret_cast<void*>(c.id);
    usage.mNumberStreams = 1;
    usage.mStreamIsOn[0] = on;
    const auto address = globalAddress(kAudioDevicePropertyIOProcStreamUsage, scope);
    ASSERT_EQ(AudioObjectSetPropertyData(c.device, &address, 0, nullptr, sizeof usage, &usage), 0);
}

class ServerIO : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts on the virtual clock at kStart. The real-thread tests at the end switch
        // it off themselves.
        VirtualClock_Enable(kStart);
        // A new name for each test gives each driver its own device UID, even though drivers from
        // earlier tests stay loaded.
        static int count = 0;
        const std::string name = "io-" + std::to_string(++count);
        driver = new FakeDriver(name); // stays loaded with the server
        ASSERT_EQ(AudioServer_AddDriver(driver->ref(), ("test.fake." + name).c_str(), nullptr), 0);
        device = translate(kAudioHardwarePropertyTranslateUIDToDevice, name.c_str());
        ASSERT_NE(device, 0u);
    }

    void TearDown() override
    {
        // Stops every running callback and waits for queued work to finish before the clock is
        // switched back.
        AudioServer_StopAllIO();
        Dispatch_WaitIdle();
        VirtualClock_Disable();
    }

    FakeDriver* driver = nullptr;
    AudioObjectID device = 0;
};

TEST_F(ServerIO, CyclesReadBehindAndWriteAheadOfTheDeviceTime)
{
    Client c;
    c.level = 0.25f;
    ASSERT_EQ(c.create(device), 0);
    ASSERT_EQ(AudioDeviceStart(device, c.id), 0);
    ASSERT_EQ(AudioServer_RunCycles(device, 3), 0);

    ASSERT_EQ(c.calls.size(), 3u);
    // The default rate is 48 kHz, so one frame is about 20,833.33 host ticks.
    const Float64 ticksPerFrame = 1e9 / 48000;
    for (size_t k = 0; k < 3; ++k)
    {
        // Cycle k (from 0) has its current time at 512, 1024 and 1536. Input is one buffer behind
        // that time and output one buffer ahead.
        const Float64 n = 512.0 * Float64(k + 1);
        EXPECT_EQ(c.calls[k].now, n);
        EXPECT_EQ(c.calls[k].input, n - 512);
        EXPECT_EQ(c.calls[k].output, n + 512);
        EXPECT_NEAR(Float64(c.calls[k].nowHost), Float64(kStart) + n * ticksPerFrame, 1.0);
        EXPECT_EQ(c.calls[k].firstInput, float(n - 512)); // the driver's input at the input time
    }
    // Each cycle ran when its time came.
    EXPECT_GE(mach_absolute_time(), c.calls[2].nowHost);
    EXPECT_EQ(AudioServer_GetCycleCount(device), 3u);

    // The driver's record of writes is read under its mutex.
    std::lock_guard lock(driver->writesMutex);
    ASSERT_EQ(driver->writes.size(), 3u);
    // Each write lands at the cycle's output time: 512 + 512 = 1024 for the first cycle, and 1536
    // + 512 = 2048 for the third.
    EXPECT_EQ(driver->writes[0].sampleTime, 1024);
    EXPECT_EQ(driver->writes[2].sampleTime, 2048);
    // 512 frames of two floats each. The single client's level reaches the driver unchanged.
    EXPECT_EQ(driver->writes[2].frames.size(), 512u * 2);
    EXPECT_EQ(driver->writes[2].frames.back(), 0.25f);
}

TEST_F(ServerIO, MixesOutputsAndHonoursStreamUsage)
{
    Client a, b, silent;
    a.level = 1.0f;
    b.level = 0.5f;
    // A level of 8 would show in the mix if this client's output were not switched off.
    silent.level = 8.0f;
    ASSERT_EQ(a.create(device), 0);
    ASSERT_EQ(b.create(device), 0);
    ASSERT_EQ(silent.create(device), 0);

    const auto address = globalAddress(kAudioDevicePropertyIOProcStreamUsage, kAudioObjectPropertyScopeInput);
    UInt32 size = 0;
    ASSERT_EQ(AudioObjectGetPropertyDataSize(device, &address, 0, nullptr, &size), 0);
    EXPECT_EQ(size, sizeof(AudioHardwareIOProcStreamUsage));

    // Input is off for all three clients; `silent` also has its output turned off.
    for (auto* c : { &a, &b, &silent })
        setStreamUsage(*c, kAudioObjectPropertyScopeInput, 0);
    setStreamUsage(silent, kAudioObjectPropertyScopeOutput, 0);

    AudioHardwareIOProcStreamUsage usage {};
    usage.mIOProc = reinterpret_cast<void*>(a.id);
    ASSERT_EQ(AudioObjectGetPropertyData(device, &address, 0, nullptr, &size, &usage), 0);
    EXPECT_EQ(usage.mNumberStreams, 1u);
    EXPECT_EQ(usage.mStreamIsOn[0], 0u);

    for (auto* c : { &a, &b, &silent })
        ASSERT_EQ(AudioDeviceStart(device, c->id), 0);
    ASSERT_EQ(AudioServer_RunCycles(device, 2), 0);

    EXPECT_EQ(driver->readCount.load(), 0); // nobody wants input: the driver's input is left alone
    EXPECT_EQ(a.calls.at(1).inputData, nullptr);
    EXPECT_EQ(silent.calls.at(1).outputData, nullptr);
    {
        std::lock_guard lock(driver->writesMutex);
        ASSERT_EQ(driver->writes.size(), 2u);
        // The outputs are summed: 1.0 from a plus 0.5 from b gives 1.5, with nothing from
        // `silent`.
        EXPECT_EQ(driver->writes[1].frames.front(), 1.5f);
    }

    // Input switched back on for one client: it gets the input, the others still get none.
    setStreamUsage(b, kAudioObjectPropertyScopeInput, 1);
    // Only b wants input now, so the driver is read once for this cycle.
    ASSERT_EQ(AudioServer_RunCycles(device, 1), 0);
    EXPECT_EQ(driver->readCount.load(), 1);
    EXPECT_NE(b.calls.at(2).inputData, nullptr);
    EXPECT_EQ(b.calls.at(2).firstInput, float(b.calls.at(2).input));
    EXPECT_EQ(a.calls.at(2).inputData, nullptr);
}

TEST_F(ServerIO, DriverIOStartsWithTheFirstCallbackAndStopsWithTheLast)
{
    Client a, b;
    ASSERT_EQ(a.create(device), 0);
    ASSERT_EQ(b.create(device), 0);
    ASSERT_EQ(AudioDeviceStart(device, a.id), 0);
    ASSERT_EQ(AudioDeviceStart(device, b.id), 0);
    // The second start finds the driver already running and does not start it again.
    EXPECT_EQ(driver->startCount.load(), 1);

    ASSERT_EQ(AudioDeviceStop(device, a.id), 0);
    // With b still running, stopping a leaves the driver running.
    EXPECT_EQ(driver->stopCount.load(), 0);
    ASSERT_EQ(AudioServer_RunCycles(device, 1), 0);
    EXPECT_EQ(a.calls.size(), 0u);
    EXPECT_EQ(b.calls.size(), 1u);

    ASSERT_EQ(AudioDeviceStop(device, b.id), 0);
    EXPECT_EQ(driver->stopCount.load(), 1);
    // With no callback running, the cycle runner reports the device as not running.
    EXPECT_EQ(AudioServer_RunCycles(device, 1), kAudioHardwareNotRunningError);

    // The buffer size can change only while stopped; the next run uses it.
    ASSERT_EQ(AudioServer_SetIOBufferFrameSize(device, 128), 0);
    // 128 frames is accepted, but 8 is refused even while stopped.
    EXPECT_EQ(AudioServer_SetIOBufferFrameSize(device, 8), kAudioHardwareIllegalOperationError);
    ASSERT_EQ(AudioDeviceStart(device, b.id), 0);
    EXPECT_EQ(AudioServer_SetIOBufferFrameSize(device, 256), kAudioHardwareIllegalOperationError);
    ASSERT_EQ(AudioServer_RunCycles(device, 1), 0);
    // 256 was refused, so the size stays 128. Output minus input spans two buffers: 2 × 128 = 256.
    EXPECT_EQ(b.calls.back().output - b.calls.back().input, 256);

    // Destroying a running proc ID stops the driver a second time. The ID can no longer be started
    // afterwards.
    ASSERT_EQ(AudioDeviceDestroyIOProcID(device, b.id), 0);
    EXPECT_EQ(driver->stopCount.load(), 2);
    EXPECT_EQ(AudioDeviceStart(device, b.id), kAudioHardwareIllegalOperationError);
}

TEST_F(ServerIO, CallbacksStoppedInsideACycleAreNotCalledAgain)
{
    Client first, second;
    ASSERT_EQ(first.create(device), 0);
    ASSERT_EQ(second.create(device), 0);
    // On its second call the first callback stops the second one, then itself.
    first.during = [&](Client& self) {
        // The size is 2 during the second call, because recording happens before `during` runs.
        if (self.calls.size() == 2)
        {
            AudioDeviceStop(device, second.id);
            AudioDeviceStop(device, self.id);
        }
    };
    ASSERT_EQ(AudioDeviceStart(device, first.id), 0);
    ASSERT_EQ(AudioDeviceStart(device, second.id), 0);
    ASSERT_EQ(AudioServer_RunCycles(device, 2), 0);

    EXPECT_EQ(first.calls.size(), 2u);
    // Within a cycle, `first` runs before `second`, in the order they were started.
    EXPECT_EQ(second.calls.size(), 1u); // stopped before its turn in the second cycle
    // The two stops made inside the cycle stop the driver once.
    EXPECT_EQ(driver->stopCount.load(), 1);
    EXPECT_EQ(AudioServer_RunCycles(device, 1), kAudioHardwareNotRunningError);

    // It can be started again.
    ASSERT_EQ(AudioDeviceStart(device, second.id), 0);
    ASSERT_EQ(AudioServer_RunCycles(device, 1), 0);
    EXPECT_EQ(second.calls.size(), 2u);
}

TEST_F(ServerIO, ConfigurationChangeRunsWithIOStoppedAndRestarted)
{
    Client c;
    ASSERT_EQ(c.create(device), 0);
    ASSERT_EQ(AudioDeviceStart(device, c.id), 0);
    ASSERT_EQ(AudioServer_RunCycles(device, 2), 0);

    const Float64 rate = 96000;
    const auto address = globalAddress(kAudioDevicePropertyNominalSampleRate);
    // The rate change goes through the driver's configuration-change path, counted by
    // `performCount`.
    ASSERT_EQ(AudioObjectSetPropertyData(device, &address, 0, nullptr, sizeof rate, &rate), 0);
    // The change is carried out on the dispatch queue, so the test waits for it before checking
    // counts.
    Dispatch_WaitIdle();
    EXPECT_EQ(driver->performCount.load(), 1);
    EXPECT_EQ(driver->stopCount.load(), 1);
    // I/O was stopped for the change and started again. The count of 2 includes the original
    // start.
    EXPECT_EQ(driver->startCount.load(), 2);

    // The callback runs on, on the new timeline at the new rate.
    ASSERT_EQ(AudioServer_RunCycles(device, 2), 0);
    ASSERT_EQ(c.calls.size(), 4u);
    // The timeline restarts, so the first cycle after the change is again at 512.
    EXPECT_EQ(c.calls[2].now, 512);
    // 512 frames at 96 kHz come to about 5,333,333 host ticks between cycles.
    EXPECT_NEAR(Float64(c.calls[3].nowHost - c.calls[2].nowHost), 512 * 1e9 / 96000, 1.0);
}

TEST_F(ServerIO, RemovedDeviceStopsItsCallbacksCleanly)
{
    Client c;
    ASSERT_EQ(c.create(device), 0);
    ASSERT_EQ(AudioDeviceStart(device, c.id), 0);
    ASSERT_EQ(AudioServer_RunCycles(device, 1), 0);

    // Removal is processed on the dispatch queue and stops the device's running I/O once.
    driver->removeDevice();
    Dispatch_WaitIdle();
    EXPECT_EQ(driver->stopCount.load(), 1);
    EXPECT_EQ(AudioServer_RunCycles(device, 1), kAudioHardwareNotRunningError);
    // At 48 kHz, 100 ms of virtual time would cover about nine 512-frame cycles if the callback
    // were still running.
    AudioServer_AdvanceTime(100'000'000);
    EXPECT_EQ(c.calls.size(), 1u);
    // Starting on the removed device is refused, but stop and destroy still succeed.
    EXPECT_EQ(AudioDeviceStart(device, c.id), kAudioHardwareBadDeviceError);
    EXPECT_EQ(AudioDeviceStop(device, c.id), 0);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(device, c.id), 0);
}

TEST_F(ServerIO, AdvancingTimeRunsEveryDeviceInTimeOrder)
{
    auto* other = new FakeDriver("io-other");
    ASSERT_EQ(AudioServer_AddDriver(other->ref(), "test.fake.io-other", nullptr), 0);
    const AudioObjectID otherDevice = translate(kAudioHardwarePropertyTranslateUIDToDevice, "io-other");
    // The other device uses half the buffer, so it cycles twice as often.
    ASSERT_EQ(AudioServer_SetIOBufferFrameSize(otherDevice, 256), 0);

    std::vector<UInt64> order;
    Client a, b;
    // Both clients push into one shared list, so the list holds the host times of both devices
    // interleaved in call order.
    a.during = [&](Client& self) { order.push_back(self.calls.back().nowHost); };
    b.during = a.during;
    ASSERT_EQ(a.create(device), 0);
    ASSERT_EQ(b.create(otherDevice), 0);
    ASSERT_EQ(AudioDeviceStart(device, a.id), 0);
    ASSERT_EQ(AudioDeviceStart(otherDevice, b.id), 0);

    // The `UInt64` cast truncates 42,666,666.67 to 42,666,666; adding 1 reaches the last deadline.
    // That covers 2048/512 = 4 cycles on one device and 2048/256 = 8 on the other.
    AudioServer_AdvanceTime(UInt64(2048 * 1e9 / 48000) + 1);
    EXPECT_EQ(a.calls.size(), 4u);
    EXPECT_EQ(b.calls.size(), 8u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

// Real clock and real I/O threads from here on.
TEST_F(ServerIO, StopFromAnotherThreadIsSynchronous)
{
    VirtualClock_Disable();
    // 32 frames at 48 kHz is a cycle about every 0.67 ms, so each round sees many cycles quickly.
    ASSERT_EQ(AudioServer_SetIOBufferFrameSize(device, 32), 0);

    // The fields are atomic because the I/O thread and the test thread both touch them.
    struct Shared
    {
        AudioObjectID device;
        std::atomic<int> calls { 0 };
        std::atomic<bool> stopped { false };
        std::atomic<int> lateCalls { 0 };
    } shared { device };
    auto proc = [](AudioObjectID dev, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                   AudioBufferList*, const AudioTimeStamp*, void* data) -> OSStatus {
        auto& s = *static_cast<Shared*>(data);
        // Counts calls that begin after `AudioDeviceStop` returned and `stopped` was set. Zero
        // such calls means the stop waited for any running call to finish.
        if (s.stopped.load())
            ++s.lateCalls;
        // A callback may call into the server while another thread stops it.
        Float64 rate = 0;
        getValue(dev, kAudioDevicePropertyNominalSampleRate, rate);
        ++s.calls;
        return 0;
    };
    AudioDeviceIOProcID id = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(device, proc, &shared, &id), 0);

    for (int round = 0; round < 20; ++round)
    {
        shared.stopped = false;
        const int before = shared.calls.load();
        ASSERT_EQ(AudioDeviceStart(device, id), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits for at least two calls in this round, giving up after 20 seconds rather than
        // hanging.
        while (shared.calls.load() < before + 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_GE(shared.calls.load(), before + 2);
        ASSERT_EQ(AudioDeviceStop(device, id), 0);
        shared.stopped = true;
        // 2 ms covers about three cycle periods, in which a late call would be counted.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(shared.lateCalls.load(), 0);
    // Each of the 20 rounds starts and stops the driver exactly once.
    EXPECT_EQ(driver->startCount.load(), 20);
    EXPECT_EQ(driver->stopCount.load(), 20);
}

TEST_F(ServerIO, CallbackStoppingItselfOnTheIOThreadEndsTheRun)
{
    VirtualClock_Disable();
    ASSERT_EQ(AudioServer_SetIOBufferFrameSize(device, 32), 0);

    struct Self
    {
        AudioObjectID device;
        AudioDeviceIOProcID id = nullptr;
        std::atomic<int> calls { 0 };
    } self { device };
    auto proc = [](AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                   AudioBufferList*, const AudioTimeStamp*, void* data) -> OSStatus {
        auto& s = *static_cast<Self*>(data);
        // The third call stops its own proc ID from the I/O thread.
        if (++s.calls == 3)
            AudioDeviceStop(s.device, s.id);
        return 0;
    };
    // The ID is written into `self` at creation, before any start, so the callback can read it.
    ASSERT_EQ(AudioDeviceCreateIOProcID(device, proc, &self, &self.id), 0);

    // Each run ends on the I/O thread itself; the next start gets a new thread.
    for (int round = 1; round <= 5; ++round)
    {
        self.calls = 0;
        ASSERT_EQ(AudioDeviceStart(device, self.id), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The stop count reaching the round number shows that this run's self-stop has stopped the
        // driver.
        while (driver->stopCount.load() < round && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(driver->stopCount.load(), round);
        // The short sleep lets any fourth call show up before the count of 3 is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(self.calls.load(), 3);
    }
    // Every round needed a fresh driver start after its self-stop.
    EXPECT_EQ(driver->startCount.load(), 5);
}

} // namespace
