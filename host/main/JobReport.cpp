#include "JobReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void printLiveRow(const LiveRow& r)
{
    char trim[32] = "trim -";
    if (r.trimPpm)
        std::snprintf(trim, sizeof trim, "trim %+.0f ppm", *r.trimPpm);
    const double msPerFrame = r.fillRate > 0 ? 1e3 / r.fillRate : 0.0;
    std::printf("  %5.2f s  sent %5.2f/%.2f s | bridge %s, host %.0f Hz, device %.0f Hz | FIFO %5.0f frames (%5.1f ms, "
                "min %lld, max %lld), %s, %s | underruns %lld | %s %5.2f s\n",
                r.seconds, r.sentSeconds, r.signalSeconds, r.status, r.hostRate, r.deviceRate, r.fillFrames,
                r.fillFrames * msPerFrame, (long long)r.fillMin, (long long)r.fillMax,
                r.flowing ? "flowing" : "not flowing", trim, (long long)r.underruns, r.receivedLabel,
                r.receivedSeconds);
    std::fflush(stdout);
}

double latencyToleranceMs(int hostBlockFrames, double hostRate)
{
    return 1e3 * (2.0 * hostBlockFrames + 128.0) / hostRate;
}

bool printOutcome(const JobOutcome& o)
{
    std::printf("Result:\n");
    for (const std::string& path : o.writtenFiles)
        std::printf("  written: %s\n", path.c_str());
    if (! o.sent.sounded() || ! o.received.sounded())
    {
        std::printf("  nothing %s\n  FAIL\n", o.sent.sounded() ? "arrived" : "was sent (the signal is silent)");
        return false;
    }
    std::vector<std::string> reasons;
    char text[400];

    const DurationCheck d = compareDurations(o.sent.frames(), o.sentRate, o.received.frames(), o.receivedRate);
    std::printf("  sent      %.6f s (%lld frames at %.0f Hz, first sounding frame to last)\n", d.sentSeconds,
                (long long)o.sent.frames(), o.sentRate);
    std::printf("  received  %.6f s (%lld frames at %.0f Hz, first sounding frame to last)\n", d.receivedSeconds,
                (long long)o.received.frames(), o.receivedRate);
    const double driftMs = o.expectedPpm * 1e-6 * d.sentSeconds * 1e3;
    const double latencyMs = d.errorMs - driftMs;
    std::printf("  error     %+.3f ms (%+.0f ppm): the host clock's %+.0f ppm drift accounts for %+.3f ms, the FIFO's\n"
                "            latency moved by %+.3f ms (allowed within %.1f ms)\n",
                d.errorMs, d.errorPpm, o.driftPpm, driftMs, latencyMs, o.latencyToleranceMs);
    if (latencyMs < -o.latencyToleranceMs)
    {
        std::snprintf(text, sizeof text, "received %.3f s less than was sent, beyond the %.1f ms the FIFO's latency "
                      "may move: audio was lost", -latencyMs * 1e-3, o.latencyToleranceMs);
        reasons.push_back(text);
    }
    else if (latencyMs > o.latencyToleranceMs)
    {
        std::snprintf(text, sizeof text, "received %.3f s more than was sent, beyond the %.1f ms the FIFO's latency "
                      "may move: gaps were inserted", latencyMs * 1e-3, o.latencyToleranceMs);
        reasons.push_back(text);
    }

    if (o.continuity)
    {
        const Continuity& c = *o.continuity;
        if (c.breaks == 0)
            std::printf("  continuity: no break after the first %.1f s", kSettleSeconds);
        else
            std::printf("  continuity: %lld break%s after settling, the first %.3f s after the first sound",
                        (long long)c.breaks, c.breaks == 1 ? "" : "s", c.firstBreakSeconds);
        std::printf(" (%lld while settling)\n", (long long)c.breaksWhileSettling);
        if (c.breaks > 0)
        {
            std::snprintf(text, sizeof text, "the received sines break %lld time%s after the first %.1f s",
                          (long long)c.breaks, c.breaks == 1 ? "" : "s", kSettleSeconds);
            reasons.push_back(text);
        }
    }
    const int64_t underruns = o.underruns - o.underrunsWhileSettling;
    const int64_t skips = o.skips - o.skipsWhileSettling;
    std::printf("  underruns: %lld, skips: %lld after the first %.1f s of flow (%lld, %lld while settling): the FIFO "
                "ran dry / dropped what it held\n",
                (long long)underruns, (long long)skips, kSettleSeconds, (long long)o.underrunsWhileSettling,
                (long long)o.skipsWhileSettling);
    if (underruns > 0 || skips > 0)
    {
        std::snprintf(text, sizeof text, "after settling, the FIFO ran dry %lld time%s and dropped audio %lld time%s",
                      (long long)underruns, underruns == 1 ? "" : "s", (long long)skips, skips == 1 ? "" : "s");
        reasons.push_back(text);
    }
    const double lateMs = std::max(o.hostLateMs, o.deviceLateMs);
    if (o.realTime)
        std::printf("  wake-ups: the host's render thread at most %.1f ms late, the device's I/O thread %.1f ms; "
                    "beyond the blocks in flight the FIFO rides out about %.1f ms\n",
                    o.hostLateMs, o.deviceLateMs, o.fifoSlackMs);

    if (reasons.empty())
    {
        std::printf("  PASS\n");
        return true;
    }
    for (const std::string& r : reasons)
        std::printf("  why: %s\n", r.c_str());
    if (o.realTime && lateMs > o.fifoSlackMs)
        std::printf("  cause: the machine did not keep time: a thread was woken %.1f ms late, longer than the "
                    "%.1f ms the FIFO rides out (real-time runs need a quiet machine; --fast gives the same result "
                    "deterministically)\n",
                    lateMs, o.fifoSlackMs);
    else if (o.realTime)
        std::printf("  cause: the audio path lost data although every thread was woken within %.1f ms, no longer "
                    "than the %.1f ms the FIFO rides out\n",
                    lateMs, o.fifoSlackMs);
    std::printf("  FAIL\n");
    return false;
}
