#pragma once

#include "flavour/Flavour.h"

// The window's texts that differ between the Send and the Return plug-in: the status lines
// while running and the start of the configuration box's tooltip. Every other status text is
// the same in both flavours. UTF-8, used exactly as written.
struct FlavourTexts
{
    // Running with the mute button on: the first line is kMutedBefore + quoted device name +
    // kMutedAfter, the second line kMutedDetail.
    static constexpr const char* kMutedBefore = Flavour::kIsReturn ? "Muted: the audio from "
                                                                   : "Muted: nothing is being sent to ";
    static constexpr const char* kMutedAfter = Flavour::kIsReturn ? " is silenced" : "";
    static constexpr const char* kMutedDetail = Flavour::kIsReturn
                                                    ? "Click MUTE to hear it again."
                                                    : "Pro Tools still plays normally. Click MUTE to send again.";

    // Running with the mute button off: kRunningBefore + quoted device name + two spaces + the
    // routing suffix.
    static constexpr const char* kRunningBefore = Flavour::kIsReturn ? "Receiving from " : "Sending to ";

    // The configuration box's tooltip, when the current configuration has a layout, starts with
    // kLayoutBefore + layout + ". ".
    static constexpr const char* kLayoutBefore = Flavour::kIsReturn ? "The track gets " : "Sends ";
};
