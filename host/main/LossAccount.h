// The pipeline's own account of the audio it lost. Audio vanishes or is stood in for only at known
// places, and each knows how many frames and where:
// - the FIFO's writer was offered frames that did not fit (or a cycle's input never went in), or
//   the source it writes from jumped (the device's clock resynchronised, so sample times were
//   never read, or were read before anything was written there: silence stood in);
// - the FIFO's reader ran dry (silence until it restarted, a target behind its writer, passing
//   over what the writer had written meanwhile) or found itself overfull and jumped ahead.
// A host that does not render in time loses nothing by itself: it shows as one of these.
//
// Every entry is sized in frames of the sent signal (missing) and of the received audio
// (silence), from the FIFO's positions and the writer's log, not from the audio; what of it lost
// the signal is read off the signal itself (losing silence loses nothing).
#pragma once

#include "FifoMeter.h"
#include "FifoTrace.h"
#include "FrameClock.h"
#include "SignalSource.h"
#include "WriterLog.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// What the FIFO's writer frames stand for: runs of consecutive frames of the signal, or of
// silence the device stood in where nothing had been written.
struct SentRun
{
    int64_t writerFrame = 0;
    int64_t frames = 0;
    bool standIn = false;
    int64_t signalFrame = 0; // of the run's first frame, unless standIn
};

struct SentMap
{
    std::vector<SentRun> runs; // ascending and contiguous in writer frames

    // The signal frame that the first real frame at or after writer position w stands for,
    // fraction included; none beyond the last run.
    std::optional<double> next(double w) const;
};

// Send: the log's source is the signal's frame itself.
SentMap sentMapOfSignal(const std::vector<WriterLog::Anchor>& runs, int64_t writerEnd);

// Return: the log's source is the device's sample time, where the playing client wrote its
// frames (`played` of them in all, the first `lead` of them silence before the signal).
SentMap sentMapThroughDevice(const std::vector<WriterLog::Anchor>& runs, int64_t writerEnd,
                             const std::vector<FrameClock::Run>& played, int64_t playedFrames, int64_t lead);

struct AccountedLoss
{
    enum class Cause
    {
        underrun, // the FIFO's reader ran dry
        skip,     // it jumped ahead, overfull
        dropped,  // frames offered to its writer that never went in
        standIn   // silence the device stood in for what was never written
    };
    Cause cause = Cause::underrun;
    int64_t receivedFrame = 0; // where it broke the received audio
    int64_t resumedFrame = 0;  // where the audio went on after the silence it put in (or there)
    double gapSeconds = 0;     // silence inserted where the signal sounded
    double missingSeconds = 0; // of the sounding signal, never arrived
    double signalSeconds = 0;  // where in the signal the missing audio begins
    // How much longer it made the received sound (first sounding frame to last) than the sent:
    // the silence it inserted within it, less all of the signal it passed over within it, its
    // pauses included.
    double spanSeconds = 0;
};

// Send: where the recording client's input jumped in the device's sample time (the server
// resynchronised a late I/O thread). The two cycles the bridge had written ahead of the input were
// never read, and the client read two cycles that nobody wrote: silence stood in.
struct DeviceJump
{
    int64_t receivedFrame = 0; // the first frame read after the jump
    int64_t frames = 0;        // read where nothing was written
};
std::vector<DeviceJump> deviceJumps(const std::vector<FrameClock::Run>& recorded, int64_t cycleFrames);

// Every underrun, skip, drop and stand-in of the run, with what it did to the signal (an entry
// in silence says so with zero lengths). fifoEvents and cycles are the meter's (each cycle's
// outputFrame where its pull was meant to land in the received audio); receivedRate the
// received audio's; jumps the recording device's (Send).
std::vector<AccountedLoss> accountLosses(const std::vector<FifoMeter::Event>& fifoEvents,
                                         std::span<const FifoCycle> cycles, const SentMap& sent,
                                         const SignalSource& signal, double receivedRate,
                                         const std::vector<DeviceJump>& jumps = {});
