#pragma once

// What the plug-in window shows differently in the Send and the Return build. The window's code
// reads these rather than testing the flavour itself.

#include "flavour/Flavour.h"

#include <cstdint>

struct FlavourWindow
{
    // Tooltip of the mute button.
    static constexpr const char* kMuteTooltip = Flavour::kIsReturn
                                                    ? "Silence the audio coming back into Pro Tools"
                                                    : "Stop sending to other apps (Pro Tools still plays normally)";

    // The logo's two arrows: the upper, right-pointing (outgoing) one and the lower,
    // left-pointing (incoming) one. The flavour's own direction is drawn in the accent colour.
    static constexpr uint32_t kAccentArrow = 0xff9e5cf5;
    static constexpr uint32_t kMutedArrow = 0xff4a3a66;
    static constexpr uint32_t kUpperArrowColour = Flavour::kAccentOnUpperArrow ? kAccentArrow : kMutedArrow;
    static constexpr uint32_t kLowerArrowColour = Flavour::kAccentOnUpperArrow ? kMutedArrow : kAccentArrow;
};
