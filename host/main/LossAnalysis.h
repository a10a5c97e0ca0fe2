// What of the sent signal is missing from the received audio, and what silence was inserted into
// it, found by aligning the two, whatever the FIFO did (ran dry, restarted behind its writer,
// dropped what it held) and whatever the signal is (the test sines or a file). The pipeline keeps
// its own exact account of what it lost; this confirms and places each entry of it, and finds
// what the account missed.
//
// Inserted silence is exact zeros (the FIFO's stand-in output) and nothing else. The audio is
// compared only in the band the FIFO's interpolator passes cleanly, below 0.4 of the lower of the
// two rates; stretches whose band holds too little of the signal to place (quiet, or content
// folded down from above the band) are taken to have arrived as long as the lag goes on.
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
    // Missing only: the signal cannot tell this piece's size. Either the material repeats (a
    // tone, a loop, a pitch period, a sweep's) and what came after the break matches about as
    // well a period away, so the size may be off by whole periods; or the piece is only an offset
    // at the signal's very start or end, where no jump of the lag is evidence of a loss. The
    // caller takes the pipeline's account for the size and reports the placement as uncertain.
    // Gaps, and missing pieces where the lag before the break plainly fails and no other match is
    // as good, are never ambiguous.
    bool ambiguous = false;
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
