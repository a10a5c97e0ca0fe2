// The Send render's fused gain-and-peak pass and its peak pass against the plain loops they
// replace (a multiply per sample, then the larger of the maximum and the negated minimum), at
// every build the processor has: random blocks of many lengths, so every vector width meets
// whole vectors and tails, with denormal, signed-zero and huge samples among them.

#include "bridge/DriftFifoKernels.h"
#include "processor/SendGain.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using Level = DriftFifoKernels::Level;

class SendGainBuilds : public ::testing::TestWithParam<Level>
{
protected:
    void SetUp() override
    {
        if (GetParam() > DriftFifoKernels::widestSupported())
            GTEST_SKIP() << "this processor cannot run that build";
        DriftFifoKernels::limitLevel (GetParam());
    }

    void TearDown() override { DriftFifoKernels::limitLevel (Level::avx512); }
};

float plainPeak (const float* x, int length)
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (x, length);
    return juce::jmax (range.getEnd(), -range.getStart());
}

TEST_P (SendGainBuilds, MatchesThePlainLoopsBitForBit)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    const float specials[] = { 0.0f, -0.0f, 1e-40f, -1e-40f, 3e38f, -3e38f };
    const float gains[] = { 1.0f, 0.73333f, 1e-3f, 0.5f };

    for (int length = 1; length <= 70; ++length)
    {
        for (int round = 0; round < 20; ++round)
        {
            std::vector<float> in ((size_t) length);
            for (auto& s : in)
                s = rng() % 9 == 0 ? specials[rng() % std::size (specials)] : sample (rng) * (float) (1 + rng() % 1000);

            const float gain = gains[(size_t) round % std::size (gains)];
            std::vector<float> fast ((size_t) length, 7.0f), plain ((size_t) length);
            const float peak = SendGain::applySteady (in.data(), fast.data(), length, gain);
            for (int k = 0; k < length; ++k)
                plain[(size_t) k] = gain * in[(size_t) k];

            ASSERT_EQ (std::memcmp (fast.data(), plain.data(), sizeof (float) * (size_t) length), 0) << length;
            // Equal as numbers: a block of zeros may give +0 or -0, and neither raises a level.
            ASSERT_EQ (peak, plainPeak (plain.data(), length)) << length;
            ASSERT_EQ (SendGain::peak (in.data(), length), plainPeak (in.data(), length)) << length;
        }
    }
}

TEST_P (SendGainBuilds, NaNSampleNeverDecidesThePeak)
{
    std::vector<float> x (37, 0.25f);
    x[5] = -0.75f;
    for (size_t at : { size_t { 0 }, size_t { 16 }, size_t { 36 } })
    {
        auto y = x;
        y[at] = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> out (y.size());
        EXPECT_EQ (SendGain::peak (y.data(), (int) y.size()), 0.75f);
        EXPECT_EQ (SendGain::applySteady (y.data(), out.data(), (int) y.size(), 2.0f), 1.5f);
    }
}

std::string buildName (const ::testing::TestParamInfo<Level>& level)
{
    switch (level.param)
    {
        case Level::baseline: return "Baseline";
        case Level::avx2: return "Avx2";
        case Level::avx512: return "Avx512";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P (Builds, SendGainBuilds, ::testing::Values (Level::baseline, Level::avx2, Level::avx512),
                          buildName);
} // namespace
