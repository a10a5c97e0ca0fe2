// What a FIFO's reader saw at each of its cycles, and the figures the report and the plot draw
// from a run of them: the fill's mean, minimum and maximum over an interval, and the reader's
// rate trim at a cycle.
//
// The fill swings by about a block each way between the writer's pushes and the reader's pulls,
// so a single reading tells little; every cycle is recorded at the same point, right after the
// reader's pull, where the reader's side of the count is exact.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

struct FifoCycle
{
    double seconds = 0;      // on the job's clock
    int64_t clockFrames = 0; // how many frames the reader's clock has run so far
    int64_t outputFrame = 0; // where the frames of this cycle's pull begin in the received audio
    double position = 0;     // where the reader stands in the writer's frames, fraction included
    double ratio = 1;        // the nominal rate ratio, writer's rate over reader's
    int64_t stretch = 0;     // index of the first cycle of this unbroken stretch of flow
    int32_t fill = 0;        // frames the FIFO held after the pull
    bool flowing = false;    // the pull delivered its whole block
};

struct FillSummary
{
    int64_t cycles = 0;
    double mean = 0;
    int32_t min = 0;
    int32_t max = 0;
};

FillSummary summariseFill(std::span<const FifoCycle> cycles);

// The trim the reader applied against the nominal ratio, in ppm, over up to kTrimWindowSeconds
// before cycle i: how many of the writer's frames it consumed per frame of its clock, over the
// ratio, less 1. Only cycles of the same stretch of flow count, since a restart or a skip moves
// the read position by what was not consumed; unknown while not flowing and at a stretch's first
// cycle.
std::optional<double> trimPpmAt(std::span<const FifoCycle> cycles, size_t i);

constexpr double kTrimWindowSeconds = 1.0;
