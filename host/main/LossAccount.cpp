#include "LossAccount.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

constexpr float kSilentSample = 1e-4f;   // -80 dBFS: silence
constexpr double kNearSeconds = 0.005;   // a break is in the sound when the signal sounds this close
constexpr double kMinLossSeconds = 0.5e-3;
// A signal frame not known (frames before the signal are negative, so no number will do).
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

bool known(double frame)
{
    return ! std::isnan(frame);
}

bool soundsAt(const SignalSource& s, int64_t f)
{
    for (int c = 0; c < s.channels(); ++c)
        if (std::abs(s.at(c, f)) > kSilentSample)
            return true;
    return false;
}

// The sounding part of signal frames [from, to): its length and where it begins, in seconds.
struct Sounding
{
    double seconds = 0;
    double at = 0;
};

Sounding sounding(const SignalSource& s, double from, double to)
{
    auto first = std::max<int64_t>(0, int64_t(std::ceil(from)));
    auto last = std::min<int64_t>(s.frames(), int64_t(std::ceil(to))) - 1;
    while (first <= last && ! soundsAt(s, first))
        ++first;
    while (last >= first && ! soundsAt(s, last))
        --last;
    if (last < first || double(last + 1 - first) / s.rate() < kMinLossSeconds)
        return {};
    return { double(last + 1 - first) / s.rate(), double(first) / s.rate() };
}

bool soundsNear(const SignalSource& s, double frame)
{
    const auto reach = int64_t(std::ceil(kNearSeconds * s.rate()));
    const auto f = int64_t(std::floor(frame));
    for (int64_t k = std::max<int64_t>(0, f - reach); k <= std::min(s.frames() - 1, f + reach); ++k)
        if (soundsAt(s, k))
            return true;
    return false;
}

// Where the reader's interpolation point passed writer position w while it flowed on, in the
// received audio; none when it jumped over it (a restart or a skip, accounted for there) or
// never got there.
std::optional<int64_t> receivedFrameAt(std::span<const FifoCycle> cycles, double w)
{
    for (size_t i = 1; i < cycles.size(); ++i)
    {
        const FifoCycle& c = cycles[i];
        if (c.position - FifoMeter::kTaps < w)
            continue;
        const FifoCycle& p = cycles[i - 1];
        if (! c.flowing || ! p.flowing || c.stretch != p.stretch || c.clockFrames <= p.clockFrames)
            return std::nullopt;
        const double step = (c.position - p.position) / double(c.clockFrames - p.clockFrames);
        const double into = std::max(0.0, w - (p.position - FifoMeter::kTaps));
        return c.outputFrame + std::llround(into / step);
    }
    return std::nullopt;
}

} // namespace

std::optional<double> SentMap::next(double w) const
{
    for (const SentRun& r : runs)
    {
        if (r.standIn || double(r.writerFrame + r.frames) <= w)
            continue;
        return double(r.signalFrame) + std::max(0.0, w - double(r.writerFrame));
    }
    return std::nullopt;
}

SentMap sentMapOfSignal(const std::vector<WriterLog::Anchor>& anchors, int64_t writerEnd)
{
    SentMap map;
    for (size_t i = 0; i < anchors.size(); ++i)
    {
        const int64_t end = i + 1 < anchors.size() ? anchors[i + 1].writerFrame : writerEnd;
        if (end > anchors[i].writerFrame)
            map.runs.push_back({ anchors[i].writerFrame, end - anchors[i].writerFrame, false, anchors[i].source });
    }
    return map;
}

SentMap sentMapThroughDevice(const std::vector<WriterLog::Anchor>& anchors, int64_t writerEnd,
                             const std::vector<FrameClock::Run>& played, int64_t playedFrames, int64_t lead)
{
    SentMap map;
    const auto add = [&](int64_t w, int64_t frames, bool standIn, int64_t signalFrame)
    {
        if (frames <= 0)
            return;
        if (! map.runs.empty())
        {
            SentRun& last = map.runs.back();
            if (last.writerFrame + last.frames == w && last.standIn == standIn
                && (standIn || last.signalFrame + last.frames == signalFrame))
            {
                last.frames += frames;
                return;
            }
        }
        map.runs.push_back({ w, frames, standIn, signalFrame });
    };
    for (size_t i = 0; i < anchors.size(); ++i)
    {
        const int64_t end = i + 1 < anchors.size() ? anchors[i + 1].writerFrame : writerEnd;
        int64_t w = anchors[i].writerFrame;
        int64_t t = anchors[i].source; // the device's sample time of writer frame w
        while (w < end)
        {
            // The played run holding sample time t, or the next one after it.
            size_t j = 0;
            while (j < played.size())
            {
                const int64_t runEnd = j + 1 < played.size() ? played[j + 1].frame : playedFrames;
                if (played[j].sampleTime + (runEnd - played[j].frame) > t)
                    break;
                ++j;
            }
            if (j == played.size())
            {
                add(w, end - w, true, 0); // nothing was played there
                break;
            }
            const int64_t runEnd = j + 1 < played.size() ? played[j + 1].frame : playedFrames;
            if (t < played[j].sampleTime)
            {
                const int64_t n = std::min(end - w, played[j].sampleTime - t);
                add(w, n, true, 0);
                w += n;
                t += n;
                continue;
            }
            const int64_t into = t - played[j].sampleTime;
            const int64_t n = std::min(end - w, runEnd - played[j].frame - into);
            add(w, n, false, played[j].frame + into - lead);
            w += n;
            t += n;
        }
    }
    return map;
}

std::vector<DeviceJump> deviceJumps(const std::vector<FrameClock::Run>& recorded, int64_t cycleFrames)
{
    std::vector<DeviceJump> jumps;
    for (size_t i = 1; i < recorded.size(); ++i)
        if (recorded[i].sampleTime - recorded[i - 1].sampleTime != recorded[i].frame - recorded[i - 1].frame)
            jumps.push_back({ recorded[i].frame, 2 * cycleFrames });
    return jumps;
}

std::vector<AccountedLoss> accountLosses(const std::vector<FifoMeter::Event>& fifoEvents,
                                         std::span<const FifoCycle> cycles, const SentMap& sent,
                                         const SignalSource& signal, double receivedRate,
                                         const std::vector<DeviceJump>& jumps)
{
    std::vector<AccountedLoss> losses;
    const int64_t firstSound = signal.firstSounding();
    const int64_t lastSound = signal.lastSounding();
    if (firstSound < 0)
        return losses;
    const double signalEnd = double(signal.frames());
    // Is silence inserted between the signal's frames `before` (the next it would have given)
    // and `after` (the next it gave) a gap in the sound? Either may be unknown.
    // Within the sound: silence put here lengthens the received span, signal passed over
    // shortens it.
    const auto withinSpan = [&](double before, double after)
    { return known(before) && known(after) && before > double(firstSound) && after <= double(lastSound); };
    const auto passedOver = [&](double before, double after)
    {
        if (! known(before))
            return 0.0;
        const double from = std::max(before, double(firstSound));
        const double to = std::min(known(after) ? after : signalEnd, double(lastSound + 1));
        return to > from ? (to - from) / signal.rate() : 0.0;
    };
    // Either may be unknown.
    const auto inSound = [&](double before, double after)
    { return withinSpan(before, after) && (soundsNear(signal, before) || soundsNear(signal, after)); };

    // The writer frames each reader event passed over.
    struct Span
    {
        double from, to;
    };
    std::vector<Span> passed;
    for (const FifoMeter::Event& e : fifoEvents)
    {
        AccountedLoss loss;
        loss.cause = e.skip ? AccountedLoss::Cause::skip
                   : e.idle ? AccountedLoss::Cause::standIn
                            : AccountedLoss::Cause::underrun;
        loss.receivedFrame = e.receivedFrame;
        loss.resumedFrame = e.receivedFrame + e.silenceFrames;
        const double before = sent.next(e.fromWriterFrame).value_or(kNone);
        const double to = e.restarted ? e.fromWriterFrame + e.writerFrames : 1e300;
        passed.push_back({ e.fromWriterFrame, to });
        const double after = e.restarted ? sent.next(to).value_or(kNone) : kNone;
        if (known(before))
        {
            const Sounding lost = sounding(signal, before, known(after) ? after : signalEnd);
            loss.missingSeconds = lost.seconds;
            loss.signalSeconds = lost.at;
        }
        const bool putSilence = ! e.skip && e.restarted;
        if (putSilence && inSound(before, after))
            loss.gapSeconds = double(e.silenceFrames) / receivedRate;
        loss.spanSeconds = (putSilence && withinSpan(before, after) ? double(e.silenceFrames) / receivedRate : 0.0)
                         - passedOver(before, after);
        losses.push_back(loss);
    }

    // Where the writer's runs do not follow on: frames dropped, or silence stood in.
    for (size_t i = 1; i < sent.runs.size(); ++i)
    {
        const SentRun& r = sent.runs[i];
        const auto w = double(r.writerFrame);
        if (std::any_of(passed.begin(), passed.end(), [&](const Span& s) { return w >= s.from && w <= s.to; }))
            continue; // a reader event passed over it: accounted for there
        if (! r.standIn && sent.runs[i - 1].standIn)
            continue; // the end of a stand-in, accounted for at its start
        // The signal frame that would have come next, after the last real run before.
        double before = kNone;
        for (size_t k = i; k-- > 0;)
            if (! sent.runs[k].standIn)
            {
                before = double(sent.runs[k].signalFrame + sent.runs[k].frames);
                break;
            }
        const double after = sent.next(w).value_or(kNone);
        const auto at = receivedFrameAt(cycles, w);
        if (! at)
            continue; // never read: the run ended before it
        AccountedLoss loss;
        loss.cause = r.standIn ? AccountedLoss::Cause::standIn : AccountedLoss::Cause::dropped;
        loss.receivedFrame = *at;
        loss.resumedFrame = *at + (r.standIn ? std::llround(double(r.frames) * receivedRate / signal.rate()) : 0);
        if (known(before))
        {
            const Sounding lost = sounding(signal, before, known(after) ? after : signalEnd);
            loss.missingSeconds = lost.seconds;
            loss.signalSeconds = lost.at;
        }
        if (r.standIn && inSound(before, after))
            loss.gapSeconds = double(r.frames) / signal.rate();
        loss.spanSeconds = (r.standIn && withinSpan(before, after) ? double(r.frames) / signal.rate() : 0.0)
                         - passedOver(before, after);
        losses.push_back(loss);
    }
    // The device's clock jumped under the recording client: what the bridge pulled for the
    // cycles it had written ahead never reached it.
    for (const DeviceJump& j : jumps)
    {
        const auto lostCycle = [&](const FifoCycle& c)
        { return c.outputFrame >= j.receivedFrame && c.outputFrame < j.receivedFrame + j.frames; };
        const auto first = std::find_if(cycles.begin(), cycles.end(), lostCycle);
        double before = kNone, after = kNone;
        if (first != cycles.end() && first != cycles.begin())
        {
            auto last = first;
            while (last + 1 != cycles.end() && lostCycle(*(last + 1)))
                ++last;
            before = sent.next((first - 1)->position - FifoMeter::kTaps).value_or(kNone);
            after = sent.next(last->position - FifoMeter::kTaps).value_or(kNone);
        }
        AccountedLoss loss;
        loss.cause = AccountedLoss::Cause::standIn;
        loss.receivedFrame = j.receivedFrame;
        loss.resumedFrame = j.receivedFrame + j.frames;
        if (known(before) && known(after) && after > before)
        {
            const Sounding lost = sounding(signal, before, after);
            loss.missingSeconds = lost.seconds;
            loss.signalSeconds = lost.at;
        }
        if (inSound(before, after))
            loss.gapSeconds = double(j.frames) / receivedRate;
        loss.spanSeconds = (withinSpan(before, after) ? double(j.frames) / receivedRate : 0.0)
                         - (known(after) && after > before ? passedOver(before, after) : 0.0);
        losses.push_back(loss);
    }
    std::stable_sort(losses.begin(), losses.end(),
                     [](const AccountedLoss& a, const AccountedLoss& b) { return a.receivedFrame < b.receivedFrame; });
    return losses;
}
