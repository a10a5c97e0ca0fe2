#include "JobEvents.h"

#include <algorithm>
#include <cmath>

RunEvents runEvents(const std::vector<AccountedLoss>& account, const LossReport& alignment,
                    const FrameTimes& received, double receivedRate, Agreement* agreement)
{
    Agreement tally;
    RunEvents events;
    struct Finding
    {
        const LossPiece* piece;
        RunEvent::Kind kind;
        bool taken = false;
    };
    std::vector<Finding> findings;
    for (const LossPiece& p : alignment.gaps)
        findings.push_back({ &p, RunEvent::Kind::gap });
    for (const LossPiece& p : alignment.missing)
        findings.push_back({ &p, RunEvent::Kind::missing });
    const double reach = kMatchSeconds * receivedRate;

    for (const AccountedLoss& a : account)
        tally.spanSeconds += a.spanSeconds;
    for (const AccountedLoss& a : account)
        if (a.cause == AccountedLoss::Cause::underrun || a.cause == AccountedLoss::Cause::skip)
            events.push_back({ a.cause == AccountedLoss::Cause::skip ? RunEvent::Kind::skip : RunEvent::Kind::underrun,
                               received.secondsOf(a.receivedFrame), 0.0 });

    // Entries close together (a skip and the underrun after it, say) are one break of the audio
    // to the alignment: each cluster is compared with what the alignment found around it.
    std::vector<const AccountedLoss*> losing;
    for (const AccountedLoss& a : account)
        if (a.gapSeconds > 0 || a.missingSeconds > 0)
            losing.push_back(&a);
    for (size_t first = 0; first < losing.size();)
    {
        // An entry's break spans the silence it put in: the audio goes on only at its end.
        size_t last = first;
        int64_t end = std::max(losing[first]->receivedFrame, losing[first]->resumedFrame);
        while (last + 1 < losing.size() && double(losing[last + 1]->receivedFrame - end) <= reach)
        {
            ++last;
            end = std::max({ end, losing[last]->receivedFrame, losing[last]->resumedFrame });
        }
        const double from = double(losing[first]->receivedFrame) - reach;
        const double to = double(end) + reach;
        bool seen = false, repeats = false;
        double seenMissing = 0, missing = 0;
        for (Finding& f : findings)
            if (double(f.piece->receivedFrame) >= from && double(f.piece->receivedFrame) <= to)
            {
                f.taken = true;
                seen = true;
                repeats |= f.piece->ambiguous;
                if (f.kind == RunEvent::Kind::missing)
                    seenMissing += f.piece->seconds;
            }
        for (size_t i = first; i <= last; ++i)
            missing += losing[i]->missingSeconds;
        const auto agrees = [&](double seconds)
        { return std::abs(seconds - missing) <= kSizeAgreement + 0.02 * missing; };
        // Where the material repeats, a lag a whole period away matches as well: the alignment
        // may size the loss by periods more or less. The account's size stands either way. Having
        // placed the audio after the break a period off, the alignment finds its way back later
        // with a jump of its own, which is this loss's remainder, not another one: a jump found
        // alone before the next entry that makes the sizes agree belongs here.
        if (seen && ! agrees(seenMissing))
        {
            const double next = last + 1 < losing.size() ? double(losing[last + 1]->receivedFrame) : 1e300;
            for (Finding& f : findings)
                if (! f.taken && f.kind == RunEvent::Kind::missing && double(f.piece->receivedFrame) > to
                    && double(f.piece->receivedFrame) < next && agrees(seenMissing + f.piece->seconds))
                {
                    f.taken = true;
                    seenMissing += f.piece->seconds;
                    repeats = true;
                    break;
                }
        }
        repeats |= seen && ! agrees(seenMissing);
        const RunEvent::Evidence evidence = ! seen ? RunEvent::Evidence::notSeen
                                          : repeats ? RunEvent::Evidence::uncertain
                                                    : RunEvent::Evidence::confirmed;
        for (size_t i = first; i <= last; ++i)
        {
            const AccountedLoss& a = *losing[i];
            const double at = received.secondsOf(a.receivedFrame);
            ++tally.accounted;
            tally.confirmed += evidence == RunEvent::Evidence::confirmed;
            tally.uncertain += evidence == RunEvent::Evidence::uncertain;
            if (a.gapSeconds > 0)
                events.push_back({ RunEvent::Kind::gap, at, a.gapSeconds, evidence });
            if (a.missingSeconds > 0)
                events.push_back({ RunEvent::Kind::missing, at, a.missingSeconds, evidence });
        }
        first = last + 1;
    }
    // What the account lacks: counted where the audio shows it plainly (inserted silence, a jump
    // no other match explains), listed only where the material leaves it open.
    for (const Finding& f : findings)
    {
        if (f.taken)
            continue;
        const bool plain = f.kind == RunEvent::Kind::gap || ! f.piece->ambiguous;
        if (plain)
            tally.spanSeconds += f.kind == RunEvent::Kind::gap ? f.piece->seconds : -f.piece->seconds;
        events.push_back({ f.kind, received.secondsOf(f.piece->receivedFrame), f.piece->seconds,
                           plain ? RunEvent::Evidence::audioOnly : RunEvent::Evidence::unconfirmed });
        ++(plain ? tally.audioOnly : tally.unconfirmed);
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const RunEvent& a, const RunEvent& b) { return a.seconds < b.seconds; });
    if (agreement != nullptr)
        *agreement = tally;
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
