/*
 * Prints the live progress rows and the final verdict of a direction's run. printOutcome lists the
 * files written and fails at once if either side never sounded. It then compares the sent and
 * received lengths and splits the error into the clock drift, the counted losses and a remainder
 * charged to the FIFO's latency, collecting a reason for each check that fails. It also prints the
 * alignment's agreement with the pipeline and, when present, the continuity of the received sines.
 * Underruns and skips are only reported, never a reason themselves. In a real-time run that fails,
 * it names the latest-woken thread around them as the cause when that lateness exceeds the FIFO's
 * slack.
 */
#include "JobReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void printLiveRow(const LiveRow& r)
{
    // When no trim is known, the row shows "trim -".
    char trim[32] = "trim -";
    if (r.trimPpm)
        std::snprintf(trim, sizeof trim, "trim %+.0f ppm", *r.trimPpm);
    // Without a known rate, the milliseconds show 0 instead of dividing by zero.
    const double msPerFrame = r.fillRate > 0 ? 1e3 / r.fillRate : 0.0;
    std::printf("  %5.2f s  sent %5.2f/%.2f s | bridge %s, host %.0f Hz, device %.0f Hz | FIFO %5.0f frames (%5.1f ms, "
                "min %lld, max %lld), %s, %s | underruns %lld | %s %5.2f s\n",
                r.seconds, r.sentSeconds, r.signalSeconds, r.status, r.hostRate, r.deviceRate, r.fillFrames,
                r.fillFrames * msPerFrame, (long long)r.fillMin, (long long)r.fillMax,
                r.flowing ? "flowing" : "not flowing", trim, (long long)r.underruns, r.receivedLabel,
                r.receivedSeconds);
    // The flush makes each row appear at once, even when the output goes to a pipe or file.
    std::fflush(stdout);
}

double latencyToleranceMs(int hostBlockFrames, double hostRate)
{
    // The tolerance is two host blocks plus 128 frames at the host's rate. For example, 512-frame
    // blocks at 44100 Hz give 1152 / 44100, about 26.1 ms.
    return 1e3 * (2.0 * hostBlockFrames + 128.0) / hostRate;
}

namespace
{

const char* kindName(RunEvent::Kind kind)
{
    switch (kind)
    {
    case RunEvent::Kind::underrun:
        return "underrun";
    case RunEvent::Kind::skip:
        return "skip";
    case RunEvent::Kind::gap:
        return "gap";
    case RunEvent::Kind::missing:
        return "missing";
    }
    return "";
}

struct Tally
{
    int64_t count = 0;
    double seconds = 0;
    double firstAt = -1;
};

Tally tally(const RunEvents& events, RunEvent::Kind kind)
{
    Tally t;
    for (const RunEvent& e : events)
        if (e.kind == kind && (e.counts() || kind == RunEvent::Kind::underrun || kind == RunEvent::Kind::skip))
        {
            // firstAt is the time of the first matching event in the list's order, and stays -1
            // when none matches.
            if (t.count++ == 0)
                t.firstAt = e.seconds;
            t.seconds += e.lengthSeconds;
        }
    return t;
}

const char* plural(int64_t n)
{
    return n == 1 ? "" : "s";
}

const char* evidenceText(RunEvent::Evidence evidence)
{
    switch (evidence)
    {
    case RunEvent::Evidence::confirmed:
        return "";
    case RunEvent::Evidence::notSeen:
        return " (the pipeline lost it; the audio shows no break there)";
    case RunEvent::Evidence::uncertain:
        return " (the material repeats: where it lies in the signal is uncertain)";
    case RunEvent::Evidence::audioOnly:
        return " (found in the audio; no event of the pipeline near it)";
    case RunEvent::Evidence::unconfirmed:
        // Unconfirmed events are not listed among the losses; printOutcome describes them
        // separately.
        return "";
    }
    return "";
}

std::string lateText(const std::optional<double>& ms)
{
    // Without a measured lateness, the text reads "not logged".
    char text[32] = "not logged";
    if (ms)
        std::snprintf(text, sizeof text, "%.1f ms late", *ms);
    return text;
}

} // namespace

bool printOutcome(const JobOutcome& o)
{
    std::printf("Result:\n");
    for (const std::string& path : o.writtenFiles)
        std::printf("  written: %s\n", path.c_str());
    if (! o.sent.sounded() || ! o.received.sounded())
    {
        // The message says which side lacked sound: the signal itself, or what arrived.
        std::printf("  nothing %s\n  FAIL\n", o.sent.sounded() ? "arrived" : "was sent (the signal is silent)");
        return false;
    }
    std::vector<std::string> reasons;
    // This buffer is reused for every reason. snprintf truncates a longer text to fit, and each
    // reason is copied into the vector before the next one is formatted.
    char text[400];

    const Tally gaps = tally(o.events, RunEvent::Kind::gap);
    const Tally missing = tally(o.events, RunEvent::Kind::missing);
    const DurationCheck d = compareDurations(o.sent.frames(), o.sentRate, o.received.frames(), o.receivedRate);
    std::printf("  sent      %.6f s (%lld frames at %.0f Hz, first sounding frame to last)\n", d.sentSeconds,
                (long long)o.sent.frames(), o.sentRate);
    std::printf("  received  %.6f s (%lld frames at %.0f Hz, first sounding frame to last)\n", d.receivedSeconds,
                (long long)o.received.frames(), o.receivedRate);
    // The expected drift is the ppm times the sent length. For example, 50 ppm over 3 s gives 0.15
    // ms.
    const double driftMs = o.expectedPpm * 1e-6 * d.sentSeconds * 1e3;
    const double lossMs = o.agreement.spanSeconds * 1e3;
    // The remainder after drift and losses is charged to the FIFO's latency. For example, an error
    // of 1.2 ms with 0.15 ms of drift and 1.0 ms of losses leaves 0.05 ms.
    const double latencyMs = d.errorMs - driftMs - lossMs;
    std::printf("  error     %+.3f ms (%+.0f ppm): the host clock's %+.0f ppm drift accounts for %+.3f ms, the gaps\n"
                "            and missing audio below for %+.3f ms, the FIFO's latency moved by %+.3f ms (allowed\n"
                "            within %.1f ms)\n",
                d.errorMs, d.errorPpm, o.driftPpm, driftMs, lossMs, latencyMs, o.latencyToleranceMs);
    // Both a shortfall and an excess beyond the tolerance fail the run.
    if (std::abs(latencyMs) > o.latencyToleranceMs)
    {
        std::snprintf(text, sizeof text,
                      "received %.3f s %s than the drift and the losses found account for, beyond the %.1f ms the "
                      "FIFO's latency may move",
                      std::abs(latencyMs) * 1e-3, latencyMs < 0 ? "less" : "more", o.latencyToleranceMs);
        reasons.push_back(text);
    }

    // What the received audio lacks against the signal and what was put in its place: the measure
    // of loss, whatever the FIFO did.
    if (! o.signalFound)
        reasons.push_back("the sent signal was not found in the received audio");
    else if (gaps.count == 0 && missing.count == 0)
        std::printf("  lost      nothing: no gap in the received signal and no piece of it missing\n");
    else
    {
        std::printf("  lost      %.3f s of the signal in %lld piece%s; %.3f s of silence inserted in %lld gap%s\n",
                    missing.seconds, (long long)missing.count, plural(missing.count), gaps.seconds,
                    (long long)gaps.count, plural(gaps.count));
        for (const RunEvent& e : o.events)
            if (e.counts())
                std::printf("    %-8s %.3f s at %.3f s%s\n", kindName(e.kind), e.lengthSeconds, e.seconds,
                            evidenceText(e.evidence));
    }
    for (const RunEvent& e : o.events)
        if (e.evidence == RunEvent::Evidence::unconfirmed)
            std::printf("    unconfirmed %s %.3f s at %.3f s: the audio alone suggests it, no event of the pipeline "
                        "is near it, and the material repeats there; not counted\n",
                        kindName(e.kind), e.lengthSeconds, e.seconds);
    if (o.signalFound)
    {
        const Agreement& a = o.agreement;
        std::printf("  alignment: sees %d of the %d losses the pipeline accounts for", a.confirmed + a.uncertain,
                    a.accounted);
        if (a.uncertain > 0)
            std::printf(" (%d placed uncertainly)", a.uncertain);
        std::printf("; finds %d more, and %d unconfirmed\n", a.audioOnly, a.unconfirmed);
    }
    // Adds one reason per kind of loss, using its total, count and first time. Nothing is added
    // when the count is zero.
    const auto lossReason = [&](const Tally& t, const char* what, const char* piece)
    {
        if (t.count == 0)
            return;
        std::snprintf(text, sizeof text, "%.3f s of %s (%lld %s%s, the first at %.3f s)", t.seconds, what,
                      (long long)t.count, piece, plural(t.count), t.firstAt);
        reasons.push_back(text);
    };
    lossReason(missing, "the signal never arrived", "piece");
    lossReason(gaps, "silence was inserted into the signal", "gap");

    // Breaks while settling are printed but never fail the run; only breaks after settling add a
    // reason.
    if (o.continuity)
    {
        const Continuity& c = *o.continuity;
        if (c.breaks == 0)
            std::printf("  continuity: no break after the first %.1f s", kSettleSeconds);
        else
            std::printf("  continuity: %lld break%s after settling, the first %.3f s after the first sound",
                        (long long)c.breaks, plural(c.breaks), c.firstBreakSeconds);
        std::printf(" (%lld while settling)\n", (long long)c.breaksWhileSettling);
        if (c.breaks > 0)
        {
            std::snprintf(text, sizeof text, "the received sines break %lld time%s after the first %.1f s",
                          (long long)c.breaks, plural(c.breaks), kSettleSeconds);
            reasons.push_back(text);
        }
    }

    // The FIFO's own account; it fails a run only through what it lost.
    const Tally underruns = tally(o.events, RunEvent::Kind::underrun);
    const Tally skips = tally(o.events, RunEvent::Kind::skip);
    std::printf("  underruns: %lld, skips: %lld (the FIFO ran dry / dropped what it held)\n",
                (long long)underruns.count, (long long)skips.count);
    const WakeCause* worst = nullptr;
    // A cause's lateness is the larger of its two threads' lateness, with an unlogged one taken as
    // 0.
    const auto late = [](const WakeCause& c)
    { return std::max(c.hostLateMs.value_or(0.0), c.deviceLateMs.value_or(0.0)); };
    if (o.realTime)
    {
        for (const WakeCause& c : o.causes)
        {
            std::printf("    %-8s at %.3f s: the host's render thread %s, the device's I/O thread %s\n",
                        kindName(c.event.kind), c.event.seconds, lateText(c.hostLateMs).c_str(),
                        lateText(c.deviceLateMs).c_str());
            // worst becomes the cause with the largest lateness; on a tie the earlier cause stays.
            if (worst == nullptr || late(c) > late(*worst))
                worst = &c;
        }
        std::printf("  wake-ups: over the whole run the host's render thread at most %.1f ms late, the device's I/O "
                    "thread %.1f ms; beyond the blocks in flight the FIFO rides out about %.1f ms\n",
                    o.hostLateMs, o.deviceLateMs, o.fifoSlackMs);
    }
    else
        for (const RunEvent& e : o.events)
            if (e.kind == RunEvent::Kind::underrun || e.kind == RunEvent::Kind::skip)
                std::printf("    %-8s at %.3f s\n", kindName(e.kind), e.seconds);

    if (reasons.empty())
    {
        std::printf("  PASS\n");
        return true;
    }
    for (const std::string& r : reasons)
        std::printf("  why: %s\n", r.c_str());
    // A cause is printed only for a failed real-time run. It blames the machine when the worst
    // lateness exceeds the slack, and otherwise the audio path.
    if (o.realTime && worst != nullptr && late(*worst) > o.fifoSlackMs)
    {
        // On equal lateness the host's render thread is named.
        const bool host = worst->hostLateMs.value_or(0.0) >= worst->deviceLateMs.value_or(0.0);
        std::printf("  cause: the machine did not keep time: around the %s at %.3f s the %s was woken %.1f ms late, "
                    "longer than the %.1f ms the FIFO rides out (real-time runs need a quiet machine; --fast gives the "
                    "same result deterministically)\n",
                    kindName(worst->event.kind), worst->event.seconds,
                    host ? "host's render thread" : "device's I/O thread", late(*worst), o.fifoSlackMs);
    }
    else if (o.realTime && worst != nullptr)
        std::printf("  cause: the audio path lost data although around every underrun and skip each thread was woken "
                    "within %.1f ms, no longer than the %.1f ms the FIFO rides out\n",
                    late(*worst), o.fifoSlackMs);
    else if (o.realTime)
        std::printf("  cause: the audio path lost data without the FIFO running dry or skipping\n");
    std::printf("  FAIL\n");
    return false;
}
