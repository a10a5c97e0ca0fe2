// How the alignment works, and why this way.
//
// Whatever the FIFO does, what arrives is a sequence of unbroken pieces of the signal, each
// resampled continuously, with silence (exact zeros, the FIFO's output while it has nothing)
// between some of them. Within a piece, the received frame n holds the sent signal at the
// received-grid position n - lag, where the lag moves only slowly (the FIFO's latency, which its
// rate controller keeps near its target). Between pieces the lag jumps: by the inserted silence,
// less the sent audio that was skipped.
//
// So the sent signal is first put on the received grid (at the rates' ratio with the host clock's
// drift), and the received audio is walked in short overlapping windows. Each window is matched
// by normalised cross-correlation: near the current lag while a piece goes on (a few lags,
// following the latency's slow movement), and, when that fails, over every position of the signal
// from where the last piece ended (coarsely on decimated copies, then finely). Between two pieces
// found that way, a change-point search finds the exact frames: where the earlier piece stops
// explaining the received audio, where inserted silence explains it better, and where the later
// piece takes over. The silence is a gap; the sent audio between the earlier piece's last
// position and the later piece's first is missing, less any silence at its ends (losing silence
// loses nothing).
//
// Some material repeats itself: voiced speech with its pitch period (a synthetic voice exactly),
// the built-in test signal with its own (two sines a semitone apart repeat every 38.6 ms, one
// every 2.3 ms). Matches equally good over one window are therefore compared over the next ones,
// as far as the sound goes on, and of those still tied the one nearest the lag before the break
// is taken: the FIFO always restarts about its target behind its writer, with both clocks running
// on in real time, so the latency after a loss returns close to what it was. The signal's last
// sound pins the last piece. Totals stay right even when a short piece in between is placed a
// period off: what it misplaces on one side of it, it adds on the other.
#include "LossAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

constexpr int kMaxAlignChannels = 2; // the first two tell the positions; the FIFO moves all alike
constexpr double kWindowSeconds = 0.01;
constexpr double kLocalSeconds = 0.25e-3; // how far one window's lag may follow the latency
constexpr double kCoarseRate = 6000.0;
constexpr double kGoodMatch = 0.9;           // normalised correlation of a window that starts a piece
constexpr double kKeepMatch = 0.8;           // and of one that continues it, at the lag it had
constexpr double kCoarseMargin = 0.15;       // coarse peaks this close to the best are looked at finely
constexpr double kTie = 0.01;                // fine matches this close to the best are equally good
constexpr int64_t kAheadWindows = 16;        // how far on tied matches are compared (80 ms)
constexpr size_t kMaxTied = 64;              // tied matches compared, the nearest to the prior
constexpr double kQuietRms = 1e-3;           // -60 dBFS: too quiet to place
constexpr float kSilentSample = 1e-4f;       // -80 dBFS: silence
constexpr double kMinLossSeconds = 0.5e-3;   // below the alignment's precision
constexpr double kSilentRunSeconds = 0.5e-3; // exact zeros this long are no sound to place

struct Match
{
    double lag = 0;
    double score = -1;
};

struct Piece
{
    int64_t begin = 0;
    int64_t end = 0;
    double beginLag = 0;
    double endLag = 0;
};

class Aligner
{
public:
    Aligner(const SignalSource& sentSignal, const WavData& receivedAudio, double receivedPerSent)
        : sent(sentSignal),
          received(receivedAudio),
          rho(receivedPerSent),
          channels(std::min({ kMaxAlignChannels, sentSignal.channels(), receivedAudio.channels })),
          window(std::max<int64_t>(16, std::llround(kWindowSeconds * receivedAudio.sampleRate))),
          hop(window / 2),
          reach(std::max<int64_t>(2, std::llround(kLocalSeconds * receivedAudio.sampleRate))),
          decimation(std::max<int64_t>(1, int64_t(receivedAudio.sampleRate / kCoarseRate))),
          pad(window + 2 * decimation + 4)
    {
        prepareReceived();
        prepareReference();
    }

    LossReport run();

private:
    float rec(int64_t n, int k) const { return recv[size_t(n * channels + k)]; }
    // The sent signal on the received grid, zero outside it.
    float ref(int64_t m, int k) const { return refs[size_t((m + pad) * channels + k)]; }
    double sentFrame(int64_t f, int k) const;
    double refAt(double position, int k) const;
    double exactScore(int64_t n, double lag) const;

    void prepareReceived();
    void prepareReference();

    double windowEnergy(const std::vector<double>& prefix, int64_t from, int64_t origin) const
    {
        return prefix[size_t(from + origin + window)] - prefix[size_t(from + origin)];
    }
    bool quietReceived(int64_t n) const
    {
        return windowEnergy(recvEnergy, n, 0) < kQuietRms * kQuietRms * double(window * channels);
    }
    bool silentReceived(int64_t n) const;
    bool quietReference(int64_t m) const;
    bool hasSilentRun(int64_t n) const;
    bool referenceHolds(int64_t m) const { return m >= -pad + 1 && m + window < refFrames + pad - 1; }

    double score(int64_t n, int64_t lag) const;
    Match local(int64_t n, double lag) const;
    Match wide(int64_t n, double prior, double firstPosition) const;

    double cost(int64_t n,
                double lag) const;       // the received frame against the sent one at that lag
    double silenceCost(int64_t n) const; // the received frame against inserted silence
    void changePoint(int64_t from, int64_t to, const double* lagBefore, const double* lagAfter, int64_t& end,
                     int64_t& begin) const;
    void addMissing(double fromPosition, double toPosition, int64_t at, LossReport& report) const;

    const SignalSource& sent;
    const WavData& received;
    const double rho;
    const int channels;
    const int64_t window;
    const int64_t hop;
    const int64_t reach; // lags
    const int64_t decimation;
    const int64_t pad;

    int64_t recvFrames = 0;
    int64_t refFrames = 0;
    std::vector<float> plain;      // the sent frames, interleaved, `channels` channels
    std::vector<float> recv, refs; // likewise; refs on the received grid
    std::vector<double> recvEnergy,
        refEnergy; // prefix sums of squares (refEnergy from -pad)
    std::vector<float> recvCoarse,
        refCoarse; // box-averaged by `decimation`, the reference from 0
    std::vector<double> refCoarseEnergy;
};

double Aligner::sentFrame(int64_t f, int k) const
{
    return f < 0 || f >= int64_t(plain.size()) / channels ? 0.0 : double(plain[size_t(f * channels + k)]);
}

// The sent signal at a fractional position of the received grid, through the 4-point Catmull-Rom
// interpolator the FIFO's reader uses: what the received frame holds at the right lag, high
// frequencies included.
double Aligner::refAt(double position, int k) const
{
    const double at = position / rho;
    const double whole = std::floor(at);
    const auto f = int64_t(whole);
    const double t = at - whole;
    const double y0 = sentFrame(f - 1, k), y1 = sentFrame(f, k), y2 = sentFrame(f + 1, k), y3 = sentFrame(f + 2, k);
    return y1 + 0.5 * t * (y2 - y0 + t * (2.0 * y0 - 5.0 * y1 + 4.0 * y2 - y3 + t * (3.0 * (y1 - y2) + y3 - y0)));
}

// The normalised correlation at a fractional lag, against the sent signal interpolated exactly.
double Aligner::exactScore(int64_t n, double lag) const
{
    double dot = 0, er = 0, ef = 0;
    for (int64_t i = n; i < n + window; ++i)
        for (int k = 0; k < channels; ++k)
        {
            const double r = rec(i, k);
            const double f = refAt(double(i) - lag, k);
            dot += r * f;
            er += r * r;
            ef += f * f;
        }
    return er > 0.0 && ef > 0.0 ? dot / std::sqrt(er * ef) : 0.0;
}

void Aligner::prepareReceived()
{
    recvFrames = received.frames();
    recv.resize(size_t(recvFrames * channels));
    recvEnergy.assign(size_t(recvFrames + 1), 0.0);
    for (int64_t n = 0; n < recvFrames; ++n)
    {
        double e = 0;
        for (int k = 0; k < channels; ++k)
        {
            const float x = received.samples[size_t(n * received.channels + k)];
            recv[size_t(n * channels + k)] = x;
            e += double(x) * x;
        }
        recvEnergy[size_t(n + 1)] = recvEnergy[size_t(n)] + e;
    }
    recvCoarse.assign(size_t(recvFrames / decimation * channels), 0.0f);
    for (int64_t i = 0; i < recvFrames / decimation; ++i)
        for (int k = 0; k < channels; ++k)
        {
            double sum = 0;
            for (int64_t j = 0; j < decimation; ++j)
                sum += rec(i * decimation + j, k);
            recvCoarse[size_t(i * channels + k)] = float(sum / double(decimation));
        }
}

void Aligner::prepareReference()
{
    // The sent frames on the received grid, as the FIFO's reader interpolates them.
    const int64_t sentFrames = sent.frames();
    plain.resize(size_t(sentFrames * channels));
    for (int64_t f = 0; f < sentFrames; ++f)
        for (int k = 0; k < channels; ++k)
            plain[size_t(f * channels + k)] = sent.at(k, f);
    refFrames = int64_t(std::ceil(double(sentFrames) * rho)) + 2;
    refs.assign(size_t((refFrames + 2 * pad) * channels), 0.0f);
    for (int64_t m = 0; m < refFrames; ++m)
        for (int k = 0; k < channels; ++k)
            refs[size_t((m + pad) * channels + k)] = float(refAt(double(m), k));
    const int64_t total = refFrames + 2 * pad;
    refEnergy.assign(size_t(total + 1), 0.0);
    for (int64_t i = 0; i < total; ++i)
    {
        double e = 0;
        for (int k = 0; k < channels; ++k)
            e += double(refs[size_t(i * channels + k)]) * refs[size_t(i * channels + k)];
        refEnergy[size_t(i + 1)] = refEnergy[size_t(i)] + e;
    }
    const int64_t coarse = refFrames / decimation;
    refCoarse.assign(size_t(coarse * channels), 0.0f);
    refCoarseEnergy.assign(size_t(coarse + 1), 0.0);
    for (int64_t i = 0; i < coarse; ++i)
    {
        double e = 0;
        for (int k = 0; k < channels; ++k)
        {
            double sum = 0;
            for (int64_t j = 0; j < decimation; ++j)
                sum += ref(i * decimation + j, k);
            const auto v = float(sum / double(decimation));
            refCoarse[size_t(i * channels + k)] = v;
            e += double(v) * v;
        }
        refCoarseEnergy[size_t(i + 1)] = refCoarseEnergy[size_t(i)] + e;
    }
}

bool Aligner::silentReceived(int64_t n) const
{
    for (int64_t i = n; i < n + window; ++i)
        for (int k = 0; k < channels; ++k)
            if (std::abs(rec(i, k)) > kSilentSample)
                return false;
    return true;
}

bool Aligner::hasSilentRun(int64_t n) const
{
    const int64_t longest = std::max<int64_t>(4, std::llround(kSilentRunSeconds * received.sampleRate));
    int64_t run = 0;
    for (int64_t i = n; i < n + window; ++i)
    {
        bool silent = true;
        for (int k = 0; k < channels && silent; ++k)
            silent = rec(i, k) == 0.0f;
        run = silent ? run + 1 : 0;
        if (run >= longest)
            return true;
    }
    return false;
}

bool Aligner::quietReference(int64_t m) const
{
    if (! referenceHolds(m))
        return true;
    return windowEnergy(refEnergy, m, pad) < kQuietRms * kQuietRms * double(window * channels);
}

double Aligner::score(int64_t n, int64_t lag) const
{
    const int64_t m = n - lag;
    if (! referenceHolds(m))
        return -2.0;
    const double er = windowEnergy(recvEnergy, n, 0);
    const double ef = windowEnergy(refEnergy, m, pad);
    if (er <= 0.0 || ef <= 0.0)
        return 0.0;
    double dot = 0;
    const float* r = &recv[size_t(n * channels)];
    const float* f = &refs[size_t((m + pad) * channels)];
    for (int64_t i = 0; i < window * channels; ++i)
        dot += double(r[i]) * double(f[i]);
    return dot / std::sqrt(er * ef);
}

// The best lag within `reach` lags of `lag`, climbing from the nearest whole lag, refined to a
// fraction of a frame by a parabola through the peak and its neighbours.
Match Aligner::local(int64_t n, double lag) const
{
    const auto start = int64_t(std::llround(lag));
    int64_t best = start;
    double here = score(n, best);
    for (int step : { -1, 1 })
        for (int64_t l = best + step; std::abs(l - start) <= reach; l += step)
        {
            const double s = score(n, l);
            if (s <= here)
                break;
            best = l;
            here = s;
        }
    const double before = score(n, best - 1);
    const double after = score(n, best + 1);
    const double curvature = before - 2.0 * here + after;
    double fraction = 0;
    if (curvature < 0.0 && before > -2.0 && after > -2.0)
        fraction = std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5);
    return { double(best) + fraction, exactScore(n, double(best) + fraction) };
}

// Over every position of the signal from firstPosition on: the best match, or, among matches as
// good as it, the one whose lag is nearest `prior`.
Match Aligner::wide(int64_t n, double prior, double firstPosition) const
{
    const int64_t nc = n / decimation;
    const int64_t wc = window / decimation;
    const int64_t coarseFrames = refFrames / decimation;
    if (wc < 2 || nc + wc > int64_t(recvCoarse.size()) / channels)
        return {};
    double er = 0;
    for (int64_t i = nc * channels; i < (nc + wc) * channels; ++i)
        er += double(recvCoarse[size_t(i)]) * recvCoarse[size_t(i)];
    if (er <= 0.0)
        return {};

    const auto firstCoarse = std::max<int64_t>(0, int64_t(std::floor(firstPosition / double(decimation))));
    std::vector<double> coarse;
    for (int64_t mc = firstCoarse; mc + wc <= coarseFrames; ++mc)
    {
        const double ef = refCoarseEnergy[size_t(mc + wc)] - refCoarseEnergy[size_t(mc)];
        double dot = 0;
        if (ef > 0.0)
        {
            const float* r = &recvCoarse[size_t(nc * channels)];
            const float* f = &refCoarse[size_t(mc * channels)];
            for (int64_t i = 0; i < wc * channels; ++i)
                dot += double(r[i]) * double(f[i]);
            dot /= std::sqrt(er * ef);
        }
        coarse.push_back(dot);
    }
    if (coarse.empty())
        return {};
    const double bestCoarse = *std::max_element(coarse.begin(), coarse.end());
    if (bestCoarse < kGoodMatch - kCoarseMargin)
        return {};

    std::vector<Match> candidates;
    double bestFine = -1;
    for (size_t i = 0; i < coarse.size(); ++i)
    {
        const bool peak =
            (i == 0 || coarse[i] >= coarse[i - 1]) && (i + 1 == coarse.size() || coarse[i] >= coarse[i + 1]);
        if (! peak || coarse[i] < bestCoarse - kCoarseMargin)
            continue;
        const int64_t centre = n - (firstCoarse + int64_t(i)) * decimation;
        Match m;
        for (int64_t l = centre - decimation - 1; l <= centre + decimation + 1; ++l)
            if (const double s = score(n, l); s > m.score)
                m = { double(l), s };
        if (double(n) - m.lag < firstPosition - double(decimation))
            continue;
        m = local(n, m.lag);
        candidates.push_back(m);
        bestFine = std::max(bestFine, m.score);
    }
    // Voiced speech repeats with its pitch period, the test signal with its own: matches equally
    // good over one window are told apart over the next ones, as far as the sound goes on. The
    // nearest to the prior of those still tied is taken.
    std::vector<Match> tied;
    for (const Match& m : candidates)
        if (m.score >= bestFine - kTie)
            tied.push_back(m);
    std::sort(tied.begin(), tied.end(),
              [&](const Match& a, const Match& b) { return std::abs(a.lag - prior) < std::abs(b.lag - prior); });
    if (tied.size() > kMaxTied)
        tied.resize(kMaxTied);
    double bestAhead = -2;
    std::vector<double> ahead;
    for (const Match& m : tied)
    {
        double sum = 0;
        int counted = 0;
        for (int64_t j = 1; j <= kAheadWindows && n + j * hop + window <= recvFrames; ++j)
            if (! quietReceived(n + j * hop))
            {
                sum += score(n + j * hop, std::llround(m.lag));
                ++counted;
            }
        ahead.push_back(counted > 0 ? sum / counted : m.score);
        bestAhead = std::max(bestAhead, ahead.back());
    }
    for (size_t i = 0; i < tied.size(); ++i)
        if (ahead[i] >= bestAhead - kTie)
            return tied[i];
    return {};
}

double Aligner::cost(int64_t n, double lag) const
{
    double e = 0;
    for (int k = 0; k < channels; ++k)
    {
        const double d = double(rec(n, k)) - refAt(double(n) - lag, k);
        e += d * d;
    }
    return e;
}

double Aligner::silenceCost(int64_t n) const
{
    return recvEnergy[size_t(n + 1)] - recvEnergy[size_t(n)];
}

// Over frames [from, to): the split into the earlier piece (up to `end`), inserted silence (up to
// `begin`) and the later piece that costs least. A null lag stands for silence expected there
// (before the signal, after it). Ties keep the earlier piece as long as possible and start the
// later one as early as possible, so silence that either piece also had there is not counted as
// inserted.
void Aligner::changePoint(int64_t from, int64_t to, const double* lagBefore, const double* lagAfter, int64_t& end,
                          int64_t& begin) const
{
    const auto len = size_t(std::max<int64_t>(0, to - from));
    std::vector<double> before(len + 1, 0.0), silence(len + 1, 0.0), after(len + 1, 0.0);
    for (size_t i = 0; i < len; ++i)
    {
        const int64_t n = from + int64_t(i);
        const double z = silenceCost(n);
        before[i + 1] = before[i] + (lagBefore != nullptr ? cost(n, *lagBefore) : z);
        silence[i + 1] = silence[i] + z;
        after[i + 1] = after[i] + (lagAfter != nullptr ? cost(n, *lagAfter) : z);
    }
    // Sums that differ by rounding alone are ties.
    const double tie = 1e-9 * (before[len] + silence[len] + after[len]) + 1e-15;
    double bestHead = std::numeric_limits<double>::infinity();
    double bestHeadTied = bestHead;
    size_t bestEnd = 0;
    double bestTotal = std::numeric_limits<double>::infinity();
    end = begin = from;
    for (size_t b = 0; b <= len; ++b)
    {
        const double head = before[b] - silence[b];
        if (head <= bestHead + tie)
        {
            bestEnd = b;
            bestHeadTied = head;
        }
        if (head < bestHead)
            bestHead = head;
        const double total = bestHeadTied + silence[b] + after[len] - after[b];
        if (total < bestTotal - tie)
        {
            bestTotal = total;
            end = from + int64_t(bestEnd);
            begin = from + int64_t(b);
        }
    }
}

// Sent audio on the received grid from one position to another never arrived: the sounding part
// of it is missing.
void Aligner::addMissing(double fromPosition, double toPosition, int64_t at, LossReport& report) const
{
    auto first = int64_t(std::ceil(fromPosition));
    auto last = int64_t(std::floor(toPosition)) - 1;
    first = std::max<int64_t>(first, 0);
    last = std::min(last, refFrames - 1);
    const auto sounds = [&](int64_t m)
    {
        for (int k = 0; k < channels; ++k)
            if (std::abs(ref(m, k)) > kSilentSample)
                return true;
        return false;
    };
    while (first <= last && ! sounds(first))
        ++first;
    while (last >= first && ! sounds(last))
        --last;
    if (last < first)
        return;
    const double sentRate = sent.rate();
    const double seconds = double(last + 1 - first) / rho / sentRate;
    if (seconds >= kMinLossSeconds)
        report.missing.push_back({ at, seconds, double(first) / rho / sentRate });
}

LossReport Aligner::run()
{
    LossReport report;
    int64_t recvFirst = -1, recvLast = -1;
    for (int64_t n = 0; n < recvFrames; ++n)
        if (silenceCost(n) > 0.0)
        {
            if (recvFirst < 0)
                recvFirst = n;
            recvLast = n;
        }
    const int64_t sentFirst = sent.firstSounding();
    if (recvFirst < 0 || sentFirst < 0)
        return report;
    const double signalBegin = double(sentFirst) * rho;
    const double signalEnd = double(sent.lastSounding() + 1) * rho;

    // Find the pieces. Before the first, the signal's first sound is assumed at the received
    // first sound: the prior for the first search.
    std::vector<Piece> pieces;
    double lag = double(recvFirst) - signalBegin;
    double firstPosition = 0;
    bool open = false;
    for (int64_t n = recvFirst; n + window <= recvFrames && n <= recvLast; n += hop)
    {
        const bool recvQuiet = quietReceived(n);
        if (open)
        {
            const auto m = int64_t(std::llround(double(n) - lag));
            if (recvQuiet && quietReference(m))
                continue; // a pause on both sides
            if (! silentReceived(n))
                if (const Match match = local(n, lag); match.score >= kKeepMatch)
                {
                    lag = match.lag;
                    pieces.back().end = n + window;
                    pieces.back().endLag = lag;
                    continue;
                }
            open = false;
            // What the piece's last window matched has arrived: the next piece starts after it.
            firstPosition = double(pieces.back().end) - pieces.back().endLag - 2.0;
        }
        if (recvQuiet)
            continue;
        Match match = local(n, lag);
        if (match.score < kGoodMatch || double(n) - match.lag < firstPosition)
        {
            // Searched afresh only with a window full of sound, and taken only when the next
            // window agrees: a few frames of sound beside inserted silence match too many places.
            if (hasSilentRun(n))
                continue;
            match = wide(n, lag, firstPosition);
            if (match.score < kGoodMatch || n + hop + window > recvFrames
                || local(n + hop, match.lag).score < kGoodMatch)
                continue;
        }
        lag = match.lag;
        pieces.push_back({ n, n + window, lag, lag });
        open = true;
    }
    if (pieces.empty())
        return report;
    report.found = true;

    // The signal's last sound pins the last piece's lag where the content alone cannot (a lag a
    // period of the test signal away matches as well). Where the end was lost, this moves the
    // loss from the end to the last break: the totals stay.
    {
        Piece& z = pieces.back();
        const double after = pieces.size() < 2
            ? 0.0
            : double(pieces[pieces.size() - 2].end) - pieces[pieces.size() - 2].endLag - double(window);
        const double endLag = double(recvLast + 1) - signalEnd;
        const Match pinned = local(z.end - window, endLag);
        if (std::abs(pinned.lag - z.endLag) >= 1.0 && pinned.score >= kGoodMatch
            && pinned.score >= exactScore(z.end - window, z.endLag) - kTie
            && double(z.begin) - (z.beginLag + pinned.lag - z.endLag) >= after)
        {
            z.beginLag += pinned.lag - z.endLag;
            z.endLag = pinned.lag;
        }
    }

    const double receivedRate = received.sampleRate;
    int64_t end = 0, begin = 0;
    // The signal's start: received silence, then the first piece.
    {
        const Piece& p = pieces.front();
        changePoint(std::min(recvFirst, p.begin), p.begin + window, nullptr, &p.beginLag, end, begin);
        addMissing(signalBegin, double(begin) - p.beginLag, begin, report);
    }
    for (size_t i = 1; i < pieces.size(); ++i)
    {
        const Piece& a = pieces[i - 1];
        const Piece& b = pieces[i];
        changePoint(std::max(a.begin, a.end - window), std::min(b.end, b.begin + window), &a.endLag, &b.beginLag, end,
                    begin);
        if (double(begin - end) / receivedRate >= kMinLossSeconds)
            report.gaps.push_back({ end, double(begin - end) / receivedRate, 0.0 });
        addMissing(double(end) - a.endLag, double(begin) - b.beginLag, end, report);
    }
    // The signal's end: the last piece, then silence.
    {
        const Piece& p = pieces.back();
        changePoint(std::max(p.begin, p.end - window), std::max(p.end, recvLast + 1), &p.endLag, nullptr, end, begin);
        addMissing(double(end) - p.endLag, signalEnd, end, report);
    }
    return report;
}

} // namespace

double LossReport::gapSeconds() const
{
    double s = 0;
    for (const LossPiece& p : gaps)
        s += p.seconds;
    return s;
}

double LossReport::missingSeconds() const
{
    double s = 0;
    for (const LossPiece& p : missing)
        s += p.seconds;
    return s;
}

LossReport findLosses(const SignalSource& sent, const WavData& received, double receivedPerSentFrame)
{
    if (received.channels <= 0 || sent.channels() <= 0 || received.sampleRate <= 0 || receivedPerSentFrame <= 0)
        return {};
    return Aligner(sent, received, receivedPerSentFrame).run();
}
