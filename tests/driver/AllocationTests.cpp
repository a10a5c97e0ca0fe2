// Allocation: the calls an I/O thread makes allocate nothing, and a ring that cannot be
// allocated is refused cleanly. Allocations are counted and failed by interposing malloc,
// calloc and realloc for this process (not possible under the sanitizers, which own the
// allocator; the tests are skipped there).

#include "DriverClient.h"

#include <platform/VirtualClock.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under AddressSanitizer or ThreadSanitizer the allocator belongs to the sanitizer runtime, so the
// hooks below are left out and every test here skips itself.
#define VANTREL_COUNT_ALLOCATIONS 0
#else
#define VANTREL_COUNT_ALLOCATIONS 1
#endif

namespace
{
// Thread-local, so only allocations made on the test thread are counted or failed; work the driver
// hands to its dispatch queue is never seen, and a ring must be allocated on the calling thread
// for the failure hook to reach it.
thread_local bool counting = false;
thread_local int allocations = 0;
thread_local size_t failCallocOfBytes = 0; // the next calloc of exactly this size fails
} // namespace

#if VANTREL_COUNT_ALLOCATIONS
// glibc's own entry points: each replacement below counts and then forwards to them, which keeps
// the replacements from calling themselves.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);

extern "C" void* malloc (size_t size)
{
    if (counting)
        ++allocations;
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t count, size_t size)
{
    if (counting)
        ++allocations;
    // Fires once: the size is cleared on the first match, so a later calloc of the same size
    // succeeds, and a size of zero fails nothing.
    if (failCallocOfBytes != 0 && count * size == failCallocOfBytes)
    {
        failCallocOfBytes = 0;
        return nullptr;
    }
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, size_t size)
{
    if (counting)
        ++allocations;
    return __libc_realloc (p, size);
}
#endif

#define SKIP_UNDER_SANITIZERS()                                                                                        \
    if (! VANTREL_COUNT_ALLOCATIONS)                                                                                   \
    GTEST_SKIP() << "the sanitizer owns the allocator"

TEST (DriverAllocation, IOCallsAllocateNothing)
{
    SKIP_UNDER_SANITIZERS();

    DriverUnderTest t = StartDriver();
    ASSERT_EQ (t.initStatus, 0);
    const DriverClient& d = t.driver;
    ASSERT_EQ (d.addDevice ("rt\tRT\t64"), 0);
    const AudioObjectID device = d.deviceForUID ("rt");
    ASSERT_EQ (d.api().StartIO (d.ref, device, 0), 0);
    std::vector<float> buffer (4096 * 64, 0.5f);
    const auto& api = d.api();

    // The hook is live.
    counting = true;
    // A counted allocation through the hook proves it is live, so the zero expected below cannot
    // come from the interposition being absent; volatile keeps the call from being optimised away.
    void* volatile probe = std::malloc (16);
    counting = false;
    std::free (probe);
    ASSERT_EQ (allocations, 1);
    allocations = 0;

    // Fifty cycles of 4096 frames, each a read of input and then a mixed write, with output time
    // 8192 frames ahead of input; the statuses are ignored because only allocations are being
    // checked.
    counting = true;
    AudioServerPlugInIOCycleInfo cycle {};
    for (int i = 0; i < 50; ++i)
    {
        Float64 sampleTime = 0;
        UInt64 hostTime = 0, seed = 0;
        Boolean willDo = false, inPlace = false;
        api.GetZeroTimeStamp (d.ref, device, 0, &sampleTime, &hostTime, &seed);
        cycle.mInputTime.mSampleTime = i * 4096.0;
        cycle.mOutputTime.mSampleTime = i * 4096.0 + 8192.0;
        for (UInt32 op : { kAudioServerPlugInIOOperationReadInput, kAudioServerPlugInIOOperationWriteMix })
        {
            api.WillDoIOOperation (d.ref, device, 0, op, &willDo, &inPlace);
            api.BeginIOOperation (d.ref, device, 0, op, 4096, &cycle);
            api.DoIOOperation (d.ref, device, op == kAudioServerPlugInIOOperationReadInput ? device + 1 : device + 2, 0,
                               op, 4096, &cycle, buffer.data(), nullptr);
            api.EndIOOperation (d.ref, device, 0, op, 4096, &cycle);
        }
    }
    counting = false;
    EXPECT_EQ (allocations, 0);
}

// Without its default device's ring the driver does not come up, and refuses named
// devices since it has nothing to announce them on.
TEST (DriverAllocation, InitializeFailsWithoutTheDefaultRing)
{
    SKIP_UNDER_SANITIZERS();
    // The test expects the default device's ring to request exactly this many bytes; the size is
    // cleared right after start so that a later calloc of that size is not failed.
    failCallocOfBytes = 24 * 16384 * sizeof (float);
    DriverUnderTest t = StartDriver();
    failCallocOfBytes = 0;
    EXPECT_EQ (t.initStatus, kAudioHardwareUnspecifiedError);
    const DriverClient& d = t.driver;
    EXPECT_TRUE (d.devices().empty());
    // Object 2 does not exist, so the failed start left no default device behind.
    EXPECT_FALSE (d.has (2, kAudioObjectPropertyName));
    EXPECT_EQ (d.addDevice ("a\tA\t2"), kAudioHardwareIllegalOperationError);
    EXPECT_EQ (d.removeDevice ("a"), kAudioHardwareIllegalOperationError);
}

TEST (DriverAllocation, NamedDeviceWithoutARingIsRefusedAndTakesNothing)
{
    SKIP_UNDER_SANITIZERS();
    DriverUnderTest t = StartDriver();
    ASSERT_EQ (t.initStatus, 0);
    const DriverClient& d = t.driver;

    // The multiplier matches the last field of the device text, so this fails that device's ring
    // allocation.
    failCallocOfBytes = 3 * 16384 * sizeof (float);
    EXPECT_EQ (d.addDevice ("big\tBig\t3"), kAudioHardwareIllegalOperationError);
    failCallocOfBytes = 0;
    EXPECT_EQ (d.devices(), (std::vector<AudioObjectID> { 2 }));
    // The queue is drained first, so a device-list change posted asynchronously for the refused
    // device would be counted.
    Dispatch_WaitIdle();
    EXPECT_EQ (t.host.deviceListChanges(), 0);

    // The retry gets 100, the id the first named device receives, so the refused attempt used up
    // no id.
    EXPECT_EQ (d.addDevice ("big\tBig\t3"), 0);
    EXPECT_EQ (d.deviceForUID ("big"), 100u);
}
