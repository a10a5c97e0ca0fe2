#include "JobEvents.h"

#include <algorithm>

RunEvents runEvents(const std::vector<FifoMeter::Event>& fifo, const LossReport& losses, const FrameTimes& received)
{
    RunEvents events;
    for (const FifoMeter::Event& e : fifo)
        events.push_back(
            { e.skip ? RunEvent::Kind::skip : RunEvent::Kind::underrun, received.secondsOf(e.clockFrames), 0.0 });
    for (const LossPiece& p : losses.gaps)
        events.push_back({ RunEvent::Kind::gap, received.secondsOf(p.receivedFrame), p.seconds });
    for (const LossPiece& p : losses.missing)
        events.push_back({ RunEvent::Kind::missing, received.secondsOf(p.receivedFrame), p.seconds });
    std::stable_sort(events.begin(), events.end(),
                     [](const RunEvent& a, const RunEvent& b) { return a.seconds < b.seconds; });
    return events;
}

std::vector<WakeCause> wakeCauses(const RunEvents& events, const Timeline& timeline, const WakeMeter& host,
                                  const WakeMeter& device)
{
    std::vector<WakeCause> causes;
    for (const RunEvent& e : events)
    {
        if (e.kind != RunEvent::Kind::underrun && e.kind != RunEvent::Kind::skip)
            continue;
        const uint64_t from = timeline.ticksAt(std::max(0.0, e.seconds - kLookBackSeconds));
        const uint64_t to = timeline.ticksAt(e.seconds + kLookAheadSeconds);
        causes.push_back({ e, host.lateMsAround(from, to), device.lateMsAround(from, to) });
    }
    return causes;
}
