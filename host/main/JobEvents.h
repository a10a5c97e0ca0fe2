// A direction's run events on the job's clock: the FIFO's underruns and skips, and the gaps and
// missing pieces found in the received audio; and, for each underrun and skip, how late the job's
// audio threads were woken around it.
#pragma once

#include "FifoMeter.h"
#include "FrameTimes.h"
#include "LossAnalysis.h"
#include "RunEvents.h"
#include "Timeline.h"
#include "WakeMeter.h"

#include <optional>
#include <vector>

// In time order.
// received: where the received audio's frames fall on the job's clock; the FIFO's reader clock
// counts the same frames (Send: the recording client's device frames; Return: the track's).
RunEvents runEvents(const std::vector<FifoMeter::Event>& fifo, const LossReport& losses, const FrameTimes& received);

struct WakeCause
{
    RunEvent event;                     // an underrun or a skip
    std::optional<double> hostLateMs;   // the host's render thread, latest wake-up around it
    std::optional<double> deviceLateMs; // the device's I/O thread
};

// For every underrun and skip: the latest wake-up of each thread due from kLookBackSeconds before
// it to kLookAheadSeconds after (the FIFO rides out less than that, so a wake-up that emptied or
// overfilled it was due then).
std::vector<WakeCause> wakeCauses(const RunEvents& events, const Timeline& timeline, const WakeMeter& host,
                                  const WakeMeter& device);

constexpr double kLookBackSeconds = 0.1;
constexpr double kLookAheadSeconds = 0.02;
