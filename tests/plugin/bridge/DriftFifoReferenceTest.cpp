#include "DriftFifoReference.h"
#include "DriftFifoTestSupport.h"
#include "bridge/DriftFifoKernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

// The optimised push and pull against the plain reference, fed the same random schedule on the
// virtual clock: random block sizes, stalls on either side (so underruns, restarts and overrun
// jumps all happen), several rate ratios, and output slots that change from pull to pull (all
// present, some null, fewer than the channels, more than the channels). Every output sample and
// every field must match bit for bit.
class DriftFifoMatchesReference : public ::testing::TestWithParam<int>
{
};

namespace
{
bool sameState (const DriftFifo& a, const DriftFifo& b)
{
    return a.writePos == b.writePos && a.readPos == b.readPos && a.maxPushFrames == b.maxPushFrames
        && a.seq == b.seq && a.pushPos == b.pushPos && a.pushTime == b.pushTime
        && a.maxPullFrames == b.maxPullFrames && a.extraMargin == b.extraMargin
        && a.startTime == b.startTime && a.running == b.running && a.phase == b.phase
        && std::memcmp (a.history, b.history, sizeof (a.history)) == 0 && a.integral == b.integral
        && a.fillEstimate == b.fillEstimate && a.flowing == b.flowing;
}


void matchReference (int channels)
{
    // Steps just below 1, exactly 1, just above 1, above 2 and below 0.5 take different paths
    // through the phase walk.
    const double rates[][2] = { { 44100, 48000 }, { 48000, 48000 }, { 48000, 44100 }, { 96000, 44100 },
                                { 44100, 96000 } };

    for (const auto& rate : rates)
    {
        SCOPED_TRACE (testing::Message() << rate[0] << " into " << rate[1]);
        VirtualClockScope clock;
        DriftFifo fast, plain;
        fast.reset (channels);
        plain.reset (channels);
        for (DriftFifo* f : { &fast, &plain })
        {
            f->writerRate = rate[0];
            f->readerRate = rate[1];
        }

        std::mt19937 rng ((uint32_t) channels * 7919u + (uint32_t) rate[1]);
        std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
        const int maxFrames = 2048;
        const int maxOutputs = channels + 2; // two beyond the FIFO's channels
        PlanarBuffer in (channels, maxFrames), outFast (maxOutputs, maxFrames), outPlain (maxOutputs, maxFrames);
        std::vector<float*> slotsFast (outFast.pointers), slotsPlain (outPlain.pointers);
        const int numInputs = channels > 2 ? channels - 1 : channels; // one channel not provided

        int underruns = 0, resyncs = 0;
        for (int op = 0; op < 600; ++op)
        {
            // In every 200 operations: both sides keeping the fill near the target, a reader stall
            // (once the reader runs), both sides again, then a writer stall long enough for its
            // last push to age past 0.1 s.
            const int phaseOfRun = op % 200;
            VirtualClock_Advance ((uint64_t) (rng() % (phaseOfRun < 140 ? 12'000'000u : 40'000'000u)));
            const bool balanced = phaseOfRun < 60 || (phaseOfRun >= 90 && phaseOfRun < 140);
            const double fill = (double) (plain.writePos - plain.readPos);
            const bool push = balanced           ? fill < targetFill (plain) + (double) (rng() % 1000)
                            : phaseOfRun < 90    ? plain.running || rng() % 2 == 0
                                                 : rng() % 8 == 0;

            if (push)
            {
                const int frames = 1 + (int) (rng() % 1200);
                for (auto& ch : in.channels)
                    for (int k = 0; k < frames; ++k)
                        ch[(size_t) k] = sample (rng);
                fast.push (in.in(), numInputs, frames);
                referencePush (plain, in.in(), numInputs, frames);
                continue;
            }

            // All slots present, one null, or only the first few.
            const auto layout = rng() % 3;
            const int numOutputs = layout == 0   ? channels
                                 : layout == 1 ? maxOutputs
                                               : 1 + (int) (rng() % (uint32_t) channels);
            slotsFast = outFast.pointers;
            slotsPlain = outPlain.pointers;
            if (layout == 1)
                slotsFast[(size_t) channels / 2] = slotsPlain[(size_t) channels / 2] = nullptr;

            const int frames = 1 + (int) (rng() % (unsigned) maxFrames);
            for (int j = 0; j < maxOutputs; ++j)
            {
                outFast.channels[(size_t) j].assign ((size_t) maxFrames, 7.0f);
                outPlain.channels[(size_t) j].assign ((size_t) maxFrames, 7.0f);
            }
            const bool wasRunning = plain.running;
            const int64_t before = plain.readPos;
            fast.pull (slotsFast.data(), numOutputs, frames);
            referencePull (plain, slotsPlain.data(), numOutputs, frames);
            underruns += (wasRunning && ! plain.running) ? 1 : 0;
            resyncs += (wasRunning && plain.readPos - before > frames * 3 + 4096) ? 1 : 0;

            for (int j = 0; j < maxOutputs; ++j)
                ASSERT_EQ (std::memcmp (outFast.channels[(size_t) j].data(), outPlain.channels[(size_t) j].data(),
                                        sizeof (float) * (size_t) maxFrames),
                           0)
                    << "output " << j << " of pull " << op;
            ASSERT_TRUE (sameState (fast, plain)) << "after pull " << op;
        }

        EXPECT_EQ (fast.data, plain.data);
        EXPECT_GT (plain.readPos, 2 * (int64_t) plain.capacity); // the reader went round the ring
        EXPECT_GT (underruns, 0);
        EXPECT_GT (resyncs, 0);
    }
}
} // namespace

TEST_P (DriftFifoMatchesReference, SampleForSampleAndFieldForField)
{
    matchReference (GetParam());
}

INSTANTIATE_TEST_SUITE_P (Channels, DriftFifoMatchesReference, ::testing::Values (1, 2, 3, 4, 5, 8, 11, 16));

// The tests above run the widest build of each loop this processor has. One, two and sixteen
// channels have several builds (baseline, AVX2, AVX-512F); each one the processor can run must give
// the same bits.
class DriftFifoMatchesReferenceAtLevel : public ::testing::TestWithParam<DriftFifoKernels::Level>
{
protected:
    void TearDown() override { DriftFifoKernels::limitLevel (DriftFifoKernels::Level::avx512); }
};

TEST_P (DriftFifoMatchesReferenceAtLevel, OneTwoAndSixteenChannels)
{
    if (GetParam() > DriftFifoKernels::widestSupported())
        GTEST_SKIP() << "this processor cannot run that build";

    DriftFifoKernels::limitLevel (GetParam());
    for (const int channels : { 1, 2, 16 })
    {
        SCOPED_TRACE (testing::Message() << channels << " channels");
        matchReference (channels);
    }
}

std::string buildName (const ::testing::TestParamInfo<DriftFifoKernels::Level>& level)
{
    switch (level.param)
    {
        case DriftFifoKernels::Level::baseline: return "Baseline";
        case DriftFifoKernels::Level::avx2: return "Avx2";
        case DriftFifoKernels::Level::avx512: return "Avx512";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P (Builds, DriftFifoMatchesReferenceAtLevel,
                          ::testing::Values (DriftFifoKernels::Level::baseline, DriftFifoKernels::Level::avx2,
                                             DriftFifoKernels::Level::avx512),
                          buildName);
