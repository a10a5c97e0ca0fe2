// Meter ballistics of one channel: decay, hold, clip.

#include "editor/MeterBallistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Meter
{
    float level = 0.0f, hold = 0.0f;
    int holdTicks = 0;
    bool clip = false;

    void tick (float peak) { MeterBallistics::tick (peak, level, hold, holdTicks, clip); }
};

TEST (MeterBallistics, FullScalePeakDecaysAndHoldFallsOnTheTwentyThirdTick)
{
    Meter m;
    m.tick (1.0f);
    EXPECT_EQ (m.level, 1.0f);
    EXPECT_EQ (m.hold, 1.0f);

    float expected = 1.0f;
    for (int tick = 1; tick <= 22; ++tick)
    {
        m.tick (0.0f);
        expected *= 0.82f;
        EXPECT_FLOAT_EQ (m.level, expected) << tick;
        EXPECT_EQ (m.hold, 1.0f) << "the hold stands for 22 ticks; tick " << tick;
    }

    m.tick (0.0f); // the 23rd tick after the peak
    expected *= 0.82f;
    EXPECT_FLOAT_EQ (m.level, expected);
    EXPECT_NEAR (m.level, 0.0104f, 0.0001f);
    EXPECT_EQ (m.hold, m.level);
    EXPECT_EQ (m.holdTicks, 0);

    // Then it stands again at that level for another 22 ticks.
    const float fallen = m.hold;
    for (int tick = 0; tick < 22; ++tick)
        m.tick (0.0f);
    EXPECT_EQ (m.hold, fallen);
    m.tick (0.0f);
    EXPECT_LT (m.hold, fallen);
}

TEST (MeterBallistics, PeakEqualToTheHoldRestartsTheHold)
{
    Meter m;
    m.tick (0.5f);
    for (int tick = 0; tick < 20; ++tick)
        m.tick (0.0f);
    m.tick (0.5f); // equal to the hold: a fresh 22-tick period from here
    for (int tick = 0; tick < 22; ++tick)
        m.tick (0.0f);
    EXPECT_EQ (m.hold, 0.5f);
    m.tick (0.0f);
    EXPECT_LT (m.hold, 0.5f);

    // A smaller peak does not restart it; a level that stays high keeps the hold at the level.
    Meter n;
    n.tick (0.5f);
    for (int tick = 0; tick < 22; ++tick)
        n.tick (0.49f);
    n.tick (0.49f);
    EXPECT_EQ (n.hold, 0.49f);
}

TEST (MeterBallistics, LevelJumpsUpAndHoldTakesTheNewLevelNotThePeak)
{
    Meter m;
    m.tick (1.0f);
    for (int tick = 0; tick < 23; ++tick)
        m.tick (0.0f); // hold has fallen to the level (about 0.0104)
    m.tick (0.9f);
    EXPECT_EQ (m.level, 0.9f);
    m.tick (0.8f); // level 0.9 * 0.82 = 0.738 < 0.8: level jumps to 0.8; 0.8 < hold 0.9
    EXPECT_EQ (m.level, 0.8f);
    EXPECT_EQ (m.hold, 0.9f);
}

TEST (MeterBallistics, ClipAtPointNineNineNineIsSticky)
{
    const std::pair<float, bool> cases[] = { { 0.998f, false }, { 0.999f, true }, { 1.0f, true }, { 4.0f, true } };
    for (auto [peak, clips] : cases)
    {
        Meter m;
        m.tick (peak);
        EXPECT_EQ (m.clip, clips) << peak;
        for (int tick = 0; tick < 100; ++tick)
            m.tick (0.0f);
        EXPECT_EQ (m.clip, clips) << "the tick never clears the indicator; " << peak;
    }
}

TEST (MeterBallistics, SilenceDecaysBelowAnythingDrawn)
{
    // In float arithmetic the decay ends on the smallest subnormals (0.82 x 2 ulp rounds back to
    // 2 ulp), far below the 0.001 under which nothing is drawn.
    Meter m;
    m.tick (1.0f);
    for (int tick = 0; tick < 1000; ++tick)
        m.tick (0.0f);
    EXPECT_LT (m.level, 1.0e-40f);
    EXPECT_LT (m.hold, 1.0e-40f);
}
} // namespace
