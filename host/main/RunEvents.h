// What happened to the audio during a direction's run, placed on the job's clock (the seconds of
// Timeline::seconds and LiveRow::seconds), so that the result and the plot name the same events.
#pragma once

#include <vector>

struct RunEvent
{
    enum class Kind
    {
        underrun, // the FIFO's reader ran dry
        skip,     // the FIFO's reader found it overfull and dropped what it held
        gap,      // silence inserted into the received audio
        missing   // a piece of the sent audio that never arrived
    };

    // Where a gap or a missing piece comes from. The pipeline's own account sizes every loss;
    // the alignment of the received audio against the signal confirms and places it, or finds
    // what the account lacks.
    enum class Evidence
    {
        confirmed,   // accounted for, and the alignment sees it there
        notSeen,     // accounted for; the audio shows nothing there (the loss left no trace in it)
        uncertain,   // accounted for; the material repeats, so the alignment cannot tell where it lies
        audioOnly,   // no event of the pipeline near it, yet the audio shows it plainly
        unconfirmed  // no event near it, and the audio only suggests it: listed, not counted
    };

    Kind kind = Kind::underrun;
    double seconds = 0;       // when it began, on the job's clock
    double lengthSeconds = 0; // how much audio it concerns
    Evidence evidence = Evidence::confirmed;

    // A loss the verdict counts: every gap and missing piece but the unconfirmed.
    bool counts() const
    {
        return (kind == Kind::gap || kind == Kind::missing) && evidence != Evidence::unconfirmed;
    }
};

using RunEvents = std::vector<RunEvent>;
