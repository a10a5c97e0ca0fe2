// What a user watches while a direction job runs (one line every half second), and its result.
#pragma once

#include "FifoMeter.h"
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
    int64_t underruns = 0; // the FIFO's reader ran dry
    int64_t skips = 0;     // the FIFO's reader found it overfull and dropped what it held
    int64_t underrunsWhileSettling = 0; // of those, within the first second of flow
    int64_t skipsWhileSettling = 0;
    double driftPpm = 0;    // how fast the host clock ran
    double expectedPpm = 0; // the error that drift alone gives
    double latencyToleranceMs = 0;
    // Real clock only: how late the job's audio threads were woken, and how late a wake-up the
    // FIFO rides out (fifoSlackFrames).
    bool realTime = false;
    double hostLateMs = 0;
    double deviceLateMs = 0;
    double fifoSlackMs = 0;
    std::vector<std::string> writtenFiles;
};

// What arrived is late by the FIFO's latency, which its rate controller moves within about its
// target fill while it takes up the drift (slowly: it settles over tens of seconds). The received
// duration may thus differ from what the drift alone gives by up to two host blocks and the
// fixed margin.
double latencyToleranceMs(int hostBlockFrames, double hostRate);

// Prints the result; true when audio arrived, the FIFO neither ran dry nor dropped audio, the
// received duration is within the tolerance of the expected one (less is lost audio, more is
// inserted gaps) and, for the test signal, no break followed the settling time. A failure says
// which of these it was, with the numbers, and on the real clock whether the threads were woken
// too late for the FIFO to ride it out.
bool printOutcome(const JobOutcome& outcome);

// Seconds after the first sound within which breaks count as settling, not as failures.
constexpr double kSettleSeconds = FifoMeter::kSettleSeconds;
