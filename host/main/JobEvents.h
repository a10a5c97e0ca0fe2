// A direction's run events on the job's clock: the FIFO's underruns and skips, and the gaps and
// missing pieces of the pipeline's account, each with what the alignment of the received audio
// says of it, and what the alignment found besides; and, for each underrun and skip, how late the
// job's audio threads were woken around it.
#pragma once

#include "FifoMeter.h"
#include "FrameTimes.h"
#include "LossAccount.h"
#include "LossAnalysis.h"
#include "RunEvents.h"
#include "Timeline.h"
#include "WakeMeter.h"

#include <optional>
#include <vector>

// How the account and the alignment agreed over a run.
struct Agreement
{
    int accounted = 0;   // losses of the account (entries that lost audio)
    int confirmed = 0;   // of those, seen by the alignment where the account puts them
    int uncertain = 0;   // seen, but the material repeats: placed uncertainly
    int audioOnly = 0;   // found by the alignment alone, plainly
    int unconfirmed = 0; // suggested by the alignment alone
    // How much longer the counted losses made the received sound than the sent (inserted
    // silence less the signal passed over, pauses included).
    double spanSeconds = 0;
};

// In time order. An alignment finding within kMatchSeconds of an account entry is that entry's;
// the account's sizes stand. received: where the received audio's frames fall on the job's clock.
RunEvents runEvents(const std::vector<AccountedLoss>& account, const LossReport& alignment,
                    const FrameTimes& received, double receivedRate, Agreement* agreement = nullptr);

constexpr double kMatchSeconds = 0.05;
// How far the alignment's size of a loss may differ from the account's before the alignment is
// taken to have placed it a period of the material off (plus 2 % of the size).
constexpr double kSizeAgreement = 0.01;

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
