#pragma once

//==============================================================================
/**
    One tick of a level meter's ballistics, for one track channel: the displayed level falls
    by a fixed factor per tick and jumps up at once; the peak-hold level stands for
    kHoldTicks ticks after the tick that set it, then falls to the current level; the clip
    indicator is sticky (only a click clears it). Levels are linear magnitudes, 1.0 being full
    scale; peak is the largest magnitude recorded since the previous tick.
*/
struct MeterBallistics
{
    static constexpr float kDecayPerTick = 0.82f;
    static constexpr int kHoldTicks = 22;
    static constexpr float kClipLevel = 0.999f;

    static void tick (float peak, float& level, float& hold, int& holdTicks, bool& clip) noexcept
    {
        level = level * kDecayPerTick > peak ? level * kDecayPerTick : peak;

        // A peak equal to the hold restarts the hold period. The hold takes the new level, which
        // is the peak itself whenever the peak reaches the hold.
        if (peak >= hold)
        {
            hold = level;
            holdTicks = 0;
        }
        else if (holdTicks++ >= kHoldTicks)
        {
            hold = level;
            holdTicks = 0;
        }

        if (peak >= kClipLevel)
            clip = true;
    }
};
