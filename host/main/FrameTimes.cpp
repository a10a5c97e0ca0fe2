/*
 * Maps frames to seconds and back, piece by piece. Each lookup finds the last anchor at or before
 * the frame or time and extends from it at the stream's rate.
 */
#include "FrameTimes.h"

#include <algorithm>
#include <cmath>

FrameTimes FrameTimes::from(int64_t frame, double seconds, double frameRate)
{
    return { frameRate, { { frame, seconds } } };
}

FrameTimes FrameTimes::shifted(int64_t frames) const
{
    FrameTimes t = *this;
    for (Anchor& a : t.anchors)
        a.frame -= frames;
    return t;
}

double FrameTimes::secondsOf(int64_t frame) const
{
    // With no anchors or a non-positive rate, both lookups return 0.
    if (anchors.empty() || rate <= 0)
        return 0.0;
    auto piece = std::upper_bound(anchors.begin(), anchors.end(), frame,
                                  [](int64_t f, const Anchor& a) { return f < a.frame; });
    // A frame before the first anchor is extrapolated backward from that anchor.
    if (piece != anchors.begin())
        --piece;
    return piece->seconds + double(frame - piece->frame) / rate;
}

int64_t FrameTimes::frameAt(double seconds) const
{
    if (anchors.empty() || rate <= 0)
        return 0;
    auto piece = std::upper_bound(anchors.begin(), anchors.end(), seconds,
                                  [](double t, const Anchor& a) { return t < a.seconds; });
    if (piece != anchors.begin())
        --piece;
    auto frame = piece->frame + int64_t(std::ceil((seconds - piece->seconds) * rate));
    // Example: a piece at frame 0, 0 s, rate 48000, and the next anchor at frame 100, 1 s; 0.5 s
    // gives 24000, capped to 100.
    if (auto next = piece + 1; next != anchors.end())
        frame = std::min(frame, next->frame);
    return frame;
}
