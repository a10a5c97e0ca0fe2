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

    Kind kind = Kind::underrun;
    double seconds = 0;       // when it began, on the job's clock
    double lengthSeconds = 0; // how much audio it concerns
};

using RunEvents = std::vector<RunEvent>;
