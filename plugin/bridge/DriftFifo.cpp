#include "bridge/DriftFifo.h"

#include "bridge/DriftFifoKernels.h"

#include <mach/mach_time.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Read once when the library loads, so the audio threads never take a guard on first use.
const mach_timebase_info_data_t timebase = [] {
    mach_timebase_info_data_t info { 1, 1 };
    if (mach_timebase_info (&info) != KERN_SUCCESS || info.numer == 0 || info.denom == 0)
        info = { 1, 1 };
    return info;
}();

// Seconds of the steady clock: nanoseconds as a double, divided by 1e9.
double nowSeconds() noexcept
{
    const uint64_t ticks = mach_absolute_time();
    uint64_t nanos = ticks;

    if (timebase.numer != timebase.denom)
        nanos = ticks / timebase.denom * timebase.numer
              + ticks % timebase.denom * timebase.numer / timebase.denom;

    return (double) nanos / 1e9;
}

constexpr double kTargetCeiling = 0.45;
constexpr int32_t kBlockFloor = 64;
constexpr double kFixedMargin = 128.0;
constexpr double kOverrunSlack = 4096.0;
constexpr double kStartPhase = 3.0;
constexpr int kSnapshotAttempts = 4;
constexpr double kMaxPushAge = 0.1;
constexpr double kKi = 0.0025000000000000005;
constexpr double kIntegralLimit = 0.001;
constexpr double kKp = 0.1;
constexpr double kTrimLimit = 0.002;
constexpr double kEarlyUnderrunWindow = 1.0;
constexpr double kWriterActiveWindow = 0.1;
constexpr int32_t kMarginStep = 256;
constexpr int32_t kMaxMargin = 4096;

void clearOutputs (float* const* outputs, int numOutputs, int from, int to) noexcept
{
    for (int j = 0; j < numOutputs; ++j)
        if (outputs[j] != nullptr && to > from)
            std::memset (outputs[j] + from, 0, sizeof (float) * (size_t) (to - from));
}
} // namespace

void DriftFifo::reset (int n)
{
    numChannels = n;
    capacity = kCapacity;
    data.assign ((size_t) n * (size_t) kCapacity, 0.0f);

    writePos.store (0);
    readPos.store (0);
    maxPushFrames.store (0);
    maxPullFrames = 0;
    extraMargin = 0;

    running = false;
    phase = kStartPhase;
    std::memset (history, 0, sizeof (history));
    integral = 0.0;
    fillEstimate = 0.0;
}

void DriftFifo::push (const float* const* inputs, int numInputs, int frames) noexcept
{
    if (frames <= 0 || data.empty())
        return;

    int32_t largest = maxPushFrames.load (std::memory_order_relaxed);
    while (frames > largest
           && ! maxPushFrames.compare_exchange_weak (largest, frames, std::memory_order_relaxed))
    {
    }

    const int64_t w = writePos.load (std::memory_order_relaxed);
    const int64_t freeFrames = readPos.load (std::memory_order_acquire) + capacity - w;
    const int m = (int) std::clamp<int64_t> (freeFrames, 0, frames);

    DriftFifoKernels::writeFrames (data.data(), numChannels, capacity, w, inputs, numInputs, m);

    const double now = nowSeconds();
    seq.fetch_add (1);
    pushPos.store (w + m, std::memory_order_relaxed);
    pushTime.store (now, std::memory_order_relaxed);
    seq.fetch_add (1);

    writePos.store (w + m, std::memory_order_release);
}

void DriftFifo::pull (float* const* outputs, int numOutputs, int n) noexcept
{
    if (n <= 0)
        return;

    if (data.empty())
    {
        clearOutputs (outputs, numOutputs, 0, n);
        return;
    }

    maxPullFrames = std::max (maxPullFrames, n);
    const double now = nowSeconds();
    const double ratio = writerRate.load (std::memory_order_relaxed)
                       / readerRate.load (std::memory_order_relaxed);
    const int64_t w = writePos.load (std::memory_order_acquire);

    const int32_t largestPush = std::max (maxPushFrames.load (std::memory_order_relaxed), kBlockFloor);
    const int32_t largestPull = std::max (maxPullFrames, kBlockFloor);
    const double target = std::min (kTargetCeiling * capacity,
                                    extraMargin + (largestPull * ratio + largestPush + kFixedMargin));

    int64_t rp = readPos.load (std::memory_order_relaxed);
    const int64_t fill = w - rp;

    if (! running && (double) fill < target) // still pre-filling
    {
        clearOutputs (outputs, numOutputs, 0, n);
        flowing.store (false, std::memory_order_relaxed);
        return;
    }

    uint32_t before = 0;
    int64_t publishedPos = 0;
    double publishedTime = 0.0;

    for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt)
    {
        before = seq.load (std::memory_order_acquire);
        publishedPos = pushPos.load (std::memory_order_relaxed);
        publishedTime = pushTime.load (std::memory_order_relaxed);
        const uint32_t after = seq.load (std::memory_order_acquire);

        if ((before & 1u) == 0 && before == after)
            break;
    }

    const double dt = std::clamp (now - publishedTime, 0.0, kMaxPushAge);

    if (! running)
    {
        // Start where the controller's own estimate meets the target. The estimate counts the
        // writer's audio since its last push, so starting target frames behind W would put every
        // start up to a block above the set point: a pitch transient of up to 0.1 % and a latency
        // that wanders for the first minute. Whole frames only, and at most one of the writer's
        // blocks, however long it has been idle.
        const double lead = std::min (std::floor (dt * writerRate.load (std::memory_order_relaxed)),
                                      (double) largestPush);
        rp = w - (int64_t) (target - lead);
        running = true;
        startTime = now;
        phase = kStartPhase;
        std::memset (history, 0, sizeof (history));
        // The integral is what the controller has learnt of the two clocks' drift; it is kept
        // across an underrun (reset clears it). Starting it from 0 again after every underrun made
        // a writer slower than the reader by a few hundred ppm run dry again and again for ever.
        fillEstimate = target;
    }
    else
    {
        // With large blocks twice the target plus the slack lies beyond the ring, where no fill
        // can reach, and an over-full ring would be drained at the slow trim for minutes. So the
        // threshold stops where the writer's next block would no longer fit.
        const double overrunLimit = std::min (2.0 * target + kOverrunSlack, (double) (capacity - largestPush));

        if ((double) fill > overrunLimit)
        {
            rp = w - (int64_t) target;
            fillEstimate = target;
            integral = 0.0;
        }
    }

    const double blk = n / readerRate.load (std::memory_order_relaxed);
    const double alpha = std::min (2.0 * blk, 1.0);
    const double est = dt * writerRate.load (std::memory_order_relaxed) + (double) (publishedPos - rp);
    fillEstimate = fillEstimate + alpha * (est - fillEstimate);

    const double err = (fillEstimate - target) / writerRate.load (std::memory_order_relaxed);
    integral = std::clamp (integral + kKi * err * blk, -kIntegralLimit, kIntegralLimit);
    const double correction = std::clamp (kKp * err + integral, -kTrimLimit, kTrimLimit);
    const double step = ratio * (1.0 + correction);

    const int delivered = DriftFifoKernels::readFrames (data.data(), numChannels, capacity, w, step, history, rp,
                                                        phase, outputs, numOutputs, n);

    for (int j = numChannels; j < numOutputs; ++j)
        if (outputs[j] != nullptr)
            std::memset (outputs[j], 0, sizeof (float) * (size_t) n);

    if (delivered == n)
    {
        readPos.store (rp, std::memory_order_release);
        flowing.store (true, std::memory_order_relaxed);
        return;
    }

    // Ran dry in mid-block. Soon after a start, with the writer still delivering, the target was
    // too small for this host's timing: widen it.
    if (now - startTime < kEarlyUnderrunWindow
        && now - pushTime.load (std::memory_order_relaxed) < kWriterActiveWindow)
        extraMargin = std::min (extraMargin, kMaxMargin - kMarginStep) + kMarginStep;

    running = false;
    flowing.store (false, std::memory_order_relaxed);
    readPos.store (w, std::memory_order_release);
    clearOutputs (outputs, std::min (numOutputs, numChannels), delivered, n);
}
