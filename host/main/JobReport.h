// What a user watches while a direction job runs (one line every half second), and its result.
#pragma once

#include "FifoMeter.h"
#include "JobEvents.h"
#include "RunEvents.h"
#include "SignalAnalysis.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct LiveRow
{
    double seconds = 0;           // since the job's clock started
    double sentSeconds = 0;       // of the signal sent so far
    double signalSeconds = 0;     // of the whole signal
    const char* status = "";      // the bridge's status
    double hostRate = 0;
    double deviceRate = 0;        // as the bridge last read it
    // Frames in the FIFO over the row's interval, from every reader cycle in it: the mean, the
    // least and the most.
    double fillFrames = 0;
    int64_t fillMin = 0;
    int64_t fillMax = 0;
    double fillRate = 0;          // the rate of the FIFO's frames (its writer's)
    bool flowing = false;
    std::optional<double> trimPpm;
    int64_t underruns = 0;
    const char* receivedLabel = ""; // "recorded" or "track"
    double receivedSeconds = 0;
};

void printLiveRow(const LiveRow& row);

struct JobOutcome
{
    SoundingSpan sent;
    double sentRate = 0;
    SoundingSpan received;
    double receivedRate = 0;
    std::optional<Continuity> continuity; // the test signal only
    // The pipeline's account of its losses with what the alignment of the received audio against
    // the sent signal says of each, what the alignment found besides, and the FIFO's underruns and
    // skips, on the job's clock.
    bool signalFound = true;
    RunEvents events;
    Agreement agreement;
    double driftPpm = 0;    // how fast the host clock ran
    double expectedPpm = 0; // the error that drift alone gives
    double latencyToleranceMs = 0;
    // Real clock only: how late the job's audio threads were woken over the run and around each
    // underrun and skip, and how late a wake-up the FIFO rides out (fifoSlackFrames).
    bool realTime = false;
    double hostLateMs = 0;
    double deviceLateMs = 0;
    std::vector<WakeCause> causes;
    double fifoSlackMs = 0;
    std::vector<std::string> writtenFiles;
};

// What arrived is late by the FIFO's latency, which its rate controller moves within about its
// target fill while it takes up the drift (slowly: it settles over tens of seconds). The received
// duration may thus differ from what the drift alone gives by up to two host blocks and the
// fixed margin.
double latencyToleranceMs(int hostBlockFrames, double hostRate);

// Prints the result; true when audio arrived, no piece of the signal is missing from it and no
// silence was inserted into it (wherever that happened, settling included: underruns and skips
// that lose nothing, in silence, do not fail; a loss the audio only suggests, with no event of the
// pipeline near it, is listed but does not fail), the received duration is within the tolerance of
// what the drift and those losses give and, for the test signal, no break followed the settling
// time. A failure says which of these it was, with the numbers, and on the real clock which late
// wake-up around an underrun or skip did it.
bool printOutcome(const JobOutcome& outcome);

// Seconds after the first sound within which breaks count as settling, not as failures.
constexpr double kSettleSeconds = FifoMeter::kSettleSeconds;
