#include "JobReport.h"

#include <cmath>
#include <cstdio>

void printLiveRow(const LiveRow& r)
{
    char trim[32] = "trim -";
    if (r.trimPpm)
        std::snprintf(trim, sizeof trim, "trim %+.0f ppm", *r.trimPpm);
    std::printf("  %5.2f s  sent %5.2f/%.2f s | bridge %s, host %.0f Hz, device %.0f Hz | FIFO %5lld frames (%5.1f ms), %s, %s | "
                "underruns %lld | %s %5.2f s\n",
                r.seconds, r.sentSeconds, r.signalSeconds, r.status, r.hostRate, r.deviceRate, (long long)r.fillFrames,
                r.fillRate > 0 ? 1e3 * double(r.fillFrames) / r.fillRate : 0.0, r.flowing ? "flowing" : "not flowing",
                trim, (long long)r.underruns, r.receivedLabel, r.receivedSeconds);
    std::fflush(stdout);
}

double latencyToleranceMs(int hostBlockFrames, double hostRate)
{
    return 1e3 * (2.0 * hostBlockFrames + 128.0) / hostRate;
}

bool printOutcome(const JobOutcome& o)
{
    std::printf("Result:\n");
    if (! o.sent.sounded() || ! o.received.sounded())
    {
        std::printf("  nothing %s\n", o.sent.sounded() ? "arrived" : "was sent (the signal is silent)");
        return false;
    }
    const DurationCheck d = compareDurations(o.sent.frames(), o.sentRate, o.received.frames(), o.receivedRate);
    std::printf("  sent      %.6f s (%lld frames at %.0f Hz, first sounding frame to last)\n", d.sentSeconds,
                (long long)o.sent.frames(), o.sentRate);
    std::printf("  received  %.6f s (%lld frames at %.0f Hz, first sounding frame to last)\n", d.receivedSeconds,
                (long long)o.received.frames(), o.receivedRate);
    const double driftMs = o.expectedPpm * 1e-6 * d.sentSeconds * 1e3;
    const double latencyMs = d.errorMs - driftMs;
    std::printf("  error     %+.3f ms (%+.0f ppm): the host clock's %+.0f ppm drift accounts for %+.3f ms, the FIFO's\n"
                "            latency moved by %+.3f ms while its controller settled (allowed within %.1f ms)\n",
                d.errorMs, d.errorPpm, o.driftPpm, driftMs, latencyMs, o.latencyToleranceMs);
    bool pass = std::abs(latencyMs) <= o.latencyToleranceMs;

    if (o.continuity)
    {
        const Continuity& c = *o.continuity;
        if (c.breaks == 0)
            std::printf("  continuity: no break after the first %.1f s", kSettleSeconds);
        else
            std::printf("  continuity: %lld break%s after settling, the first %.3f s after the first sound",
                        (long long)c.breaks, c.breaks == 1 ? "" : "s", c.firstBreakSeconds);
        std::printf(" (%lld while settling)\n", (long long)c.breaksWhileSettling);
        pass = pass && c.breaks == 0;
    }
    std::printf("  underruns: %lld\n", (long long)o.underruns);
    if (! o.wavPath.empty())
        std::printf("  written: %s\n", o.wavPath.c_str());
    std::printf("  %s\n", pass ? "PASS" : "FAIL");
    return pass;
}
