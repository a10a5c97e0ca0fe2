// What of the sent signal is missing from the received audio, and what silence was inserted into
// it, found by aligning the two, whatever the FIFO did (ran dry, restarted behind its writer,
// dropped what it held) and whatever the signal is (the test sines or a file).
#pragma once

#include "SignalSource.h"
#include "WavFile.h"

#include <cstdint>
#include <vector>

struct LossPiece
{
    int64_t receivedFrame = 0; // where in the received audio it begins (missing:
                               // where it should have been)
    double seconds = 0;        // its length
    double sentSeconds = 0;    // missing only: where it begins in the signal
    bool ambiguous = false;    // the signal cannot tell its size (see LossReport)
};

struct LossReport
{
    bool found = false;             // some of the signal was found in the received audio
    std::vector<LossPiece> gaps;    // silence inserted where the signal sounded
    std::vector<LossPiece> missing; // sounding pieces of the signal that never arrived

    double gapSeconds() const;
    double missingSeconds() const;
};

// receivedPerSentFrame: how many received frames one sent frame becomes, the rates' ratio with
// the host clock's drift. The received audio starts at least at the signal's first frame's place;
// frames before the signal's first sound and after its last are not looked at.
LossReport findLosses(const SignalSource& sent, const WavData& received, double receivedPerSentFrame);
