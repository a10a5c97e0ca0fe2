/*
 * Reduces traced reader cycles to the fill's mean, minimum and maximum. It also derives the
 * reader's rate trim at one cycle from how far the reader's position moved per frame of its clock.
 */
#include "FifoTrace.h"

#include <algorithm>

FillSummary summariseFill(std::span<const FifoCycle> cycles)
{
    FillSummary s;
    // Empty input gives cycles = 0, which nextInterval treats as no new cycles.
    if (cycles.empty())
        return s;
    double sum = 0;
    s.min = s.max = cycles.front().fill;
    for (const FifoCycle& c : cycles)
    {
        sum += c.fill;
        s.min = std::min(s.min, c.fill);
        s.max = std::max(s.max, c.fill);
    }
    s.cycles = int64_t(cycles.size());
    s.mean = sum / double(cycles.size());
    return s;
}

std::optional<double> trimPpmAt(std::span<const FifoCycle> cycles, size_t i)
{
    if (i >= cycles.size() || ! cycles[i].flowing)
        return std::nullopt;
    const FifoCycle& last = cycles[i];
    // The first cycle of the stretch within the window; the cycles' times only grow.
    const auto stretch = cycles.begin() + std::clamp<int64_t>(last.stretch, 0, int64_t(i));
    const auto end = cycles.begin() + int64_t(i) + 1;
    // If no earlier cycle of the stretch lies in the window, first is cycle i itself, so clock is
    // 0 and no trim is given.
    const auto first = std::lower_bound(stretch, end, last.seconds - kTrimWindowSeconds,
                                        [](const FifoCycle& c, double t) { return c.seconds < t; });
    const int64_t clock = last.clockFrames - first->clockFrames;
    if (clock <= 0 || last.ratio <= 0)
        return std::nullopt;
    // Example: a position that advances 48048 over 48000 clock frames at ratio 1 gives (1.001 - 1)
    // × 1e6 = 1000 ppm.
    return ((last.position - first->position) / double(clock) / last.ratio - 1.0) * 1e6;
}
