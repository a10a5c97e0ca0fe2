// How the alignment works, and why this way.
//
// Whatever the FIFO does, what arrives is a sequence of unbroken pieces of the signal, each
// resampled continuously, with silence (exact zeros, the FIFO's output while it has nothing)
// between some of them. Within a piece, the received frame n holds the sent signal at the
// received-grid position n - lag, where the lag moves only slowly (the FIFO's latency, which its
// rate controller keeps near its target by trimming the ratio by 0.2 % at most). Between pieces
// the lag jumps: by the inserted silence, less the sent audio that was skipped. A stretch where
// the lag does not jump is audio that arrived.
//
// So the sent signal is put on the received grid (at the rates' ratio with the host clock's
// drift, through the FIFO reader's own interpolator), and the received audio is walked in short
// overlapping windows. Each window is matched by normalised cross-correlation: near the current
// lag while a piece goes on, and, when that fails, at the lag before (the FIFO restarts about its
// target behind its writer, so the latency comes back close to what it was) and over every
// position of the signal from where the last piece ended (coarsely on decimated copies, then
// finely). Between two pieces, a change-point search finds the exact frames: where the earlier
// piece stops explaining the received audio, where inserted silence lies, and where the later
// piece takes over. The silence is a gap; the sent audio between the earlier piece's last
// position and the later piece's first is missing, less any silence at its ends (losing silence
// loses nothing).
//
// Matching is done only in the band the FIFO passes cleanly, below 0.4 of the lower rate. Above
// it the 4-point interpolator attenuates the signal by an amount that depends on each frame's
// fractional position, and, resampling down, folds images of it into the band. One linear-phase
// low-pass filter is applied alike to the received audio and to the reference, on a grid
// decimated to about the lower rate (so a high received rate costs no more). Lags are placed
// between frames by band-limited interpolation of the correlation; a window's final score
// interpolates the sent signal afresh at the window's exact positions (its lag, and the lag's
// slope: the FIFO's trim), so that the folded images match too. Windows whose band holds too
// little to place, or mostly what was folded into it, are not judged. The raw audio decides what
// is silence: only exact zeros are.
//
// Some material repeats: a tone, a loop, the pitch period of a voice; a sweep or the wandering
// test signal nearly so, over a window. A break in it is matched about as well a period away,
// and the size of the loss is then not told by the signal. Matches as good as the best are
// compared further on, their lags held to what the FIFO's trim allows; where their lags drift
// apart, the steadiest is the latency (the others follow the material's changing period). Of
// those still tied, the one at the lag before the break, or else the nearest to it, is taken, and
// the loss is marked ambiguous; so is what is missing at the signal's very start or end, where no
// lag jump is evidence. The signal's last sound pins the last piece where the content cannot.
#include "LossAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace
{

constexpr int kMaxAlignChannels = 2; // the first two tell the positions; the FIFO moves all alike
constexpr double kPi = 3.141592653589793;
constexpr double kWindowSeconds = 0.01;
constexpr double kMaxTrim = 2e-3; // how fast the FIFO's trim moves the latency at most

// The band, and how it is filtered.
constexpr double kBand = 0.4;          // of the lower rate: what the FIFO's interpolator passes cleanly
constexpr double kTransition = 0.1;    // of the lower rate: the low-pass filter's transition band
constexpr int kMaxTaps = 255;          // received rates far above the band widen the transition instead
constexpr double kKaiserBeta = 5.65;   // 60 dB down beyond it
constexpr int kInterpolationTaps = 16; // between analysis frames
constexpr int kPhases = 64;
constexpr double kQuietRms = 1e-3;  // -60 dBFS in the band: too quiet to place
constexpr double kCleanShare = 0.5; // of a reference window's band: the sent signal's own content, at least

// Matching.
constexpr double kLocalSeconds = 0.25e-3; // how far from a lag the latency is looked for afresh
constexpr double kGoodMatch = 0.9;        // normalised correlation of a window that starts a piece
constexpr double kKeepMatch = 0.8;        // and of one that continues it, at the lag it had
constexpr double kSlopeSmoothing = 0.3;   // of the lag's slope, window by window
constexpr double kCoarseRate = 6000.0;
constexpr double kCoarseFloor = 0.7;         // a coarse peak worth looking at finely
constexpr double kCoarseMargin = 0.2;        // and those this close to the best
constexpr double kImageMargin = 0.05;        // correlations this close to the best are scored exactly
constexpr size_t kMaxScored = 64;            // at most so many
constexpr double kTie = 0.01;                // scores this close to the best are equally good
constexpr size_t kMaxTied = 16;              // tied matches compared further on
constexpr int kAheadWindows = 16;            // over so many windows (80 ms)
constexpr int kLongAheadWindows = 64;        // and, while still tied, so many more (320 ms)
constexpr double kSlideFrames = 0.3;         // analysis frames: tied lags drifting apart by more differ
constexpr double kRivalSeconds = 1e-3;       // around a match, the periods of a high tone are looked at
constexpr double kMaxSearchGapSeconds = 1.0; // between searches of the whole signal that found nothing

// Losses.
constexpr float kSilentSample = 1e-4f;       // -80 dBFS: no sound worth counting as missing
constexpr double kMinLossSeconds = 0.5e-3;   // below the alignment's precision
constexpr double kSilentRunSeconds = 0.5e-3; // exact zeros this long are the FIFO's stand-in

double besselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 50 && term > 1e-12 * sum; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// sin(pi x) / (pi x) under a Kaiser window reaching zero at +-half.
double windowedSinc(double x, double half)
{
    const double r = x / half;
    if (std::abs(r) >= 1.0)
        return 0.0;
    const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(kPi * x) / (kPi * x);
    return sinc * besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / besselI0(kKaiserBeta);
}

// A linear-phase low-pass filter, Kaiser-windowed, unity gain at DC: cutoff (half-amplitude) and
// transition width in cycles per frame, at most kMaxTaps long.
std::vector<float> lowPass(double cutoff, double width)
{
    const auto half = std::min<int64_t>((kMaxTaps - 1) / 2, int64_t(std::ceil(3.62 / width / 2.0)));
    std::vector<double> h(size_t(2 * half + 1));
    double sum = 0;
    for (int64_t k = -half; k <= half; ++k)
    {
        const double x = double(k);
        const double ideal = k == 0 ? 2.0 * cutoff : std::sin(2.0 * kPi * cutoff * x) / (kPi * x);
        const double r = x / double(half + 1);
        h[size_t(k + half)] = ideal * besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / besselI0(kKaiserBeta);
        sum += h[size_t(k + half)];
    }
    std::vector<float> taps;
    for (const double v : h)
        taps.push_back(float(v / sum));
    return taps;
}

// out[i] = sum over t of h[t] x[i step + t], for i < count.
void convolve(const float* x, size_t count, size_t step, const std::vector<float>& h, float* out)
{
    if (step == 1)
    {
        // Tap by tap over all outputs: no sum to reorder, so it runs on vectors.
        std::fill(out, out + count, 0.0f);
        for (size_t t = 0; t < h.size(); ++t)
        {
            const float c = h[t];
            const float* in = x + t;
            for (size_t i = 0; i < count; ++i)
                out[i] += c * in[i];
        }
        return;
    }
    for (size_t i = 0; i < count; ++i)
    {
        const float* in = x + i * step;
        float acc[4] = {};
        size_t t = 0;
        for (; t + 4 <= h.size(); t += 4)
            for (size_t u = 0; u < 4; ++u)
                acc[u] += h[t + u] * in[t + u];
        for (; t < h.size(); ++t)
            acc[0] += h[t] * in[t];
        out[i] = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    }
}

float dotProduct(const float* a, const float* b, int64_t n)
{
    float acc[8] = {};
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int u = 0; u < 8; ++u)
            acc[u] += a[i + u] * b[i + u];
    for (; i < n; ++i)
        acc[0] += a[i] * b[i];
    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

struct Match
{
    double lag = 0; // received frames
    double score = -1;
};

struct Piece
{
    int64_t begin = 0; // received frames
    int64_t end = 0;
    double beginLag = 0;
    double endLag = 0;
    double beginSlope = 0; // the lag's change per received frame there
    double endSlope = 0;
    bool ambiguous = false; // a match about as good lies a period away from where it begins
};

struct Candidate
{
    Match match;
    bool before = false; // at the lag before the break
    double lag = 0;      // analysis frames, followed ahead
    double sum = 0;
    int counted = 0;
    int64_t next = 0; // the next window ahead
    bool ended = false;
    // How far its lag moved, window by window ahead, beyond the latency's own slope (analysis
    // frames; NaN where not placed).
    std::vector<float> deviation;
    double ahead() const { return counted > 0 ? sum / counted : match.score; }
};

class Aligner
{
public:
    Aligner(const SignalSource& sentSignal, const WavData& receivedAudio, double receivedPerSent);

    LossReport run();

private:
    // Raw frames.
    float rec(int64_t n, int k) const { return received.samples[size_t(n * received.channels + k)]; }
    double sentFrame(int64_t f, int k) const;
    double refAt(double position, int k) const;
    void interpolate(double position, float* out, size_t stride) const;
    bool hasSilentRun(int64_t from, int64_t to) const;
    int64_t soundEnd(int64_t from, int64_t to) const;

    // The analysis grid: the band-limited received audio and reference, one frame every
    // `decimation` received frames. Lags there are in analysis frames.
    void designFilter();
    template <typename Source>
    void filterDown(Source source, int64_t firstOut, int64_t count, const std::vector<float>& filter, int64_t step,
                    std::vector<std::vector<float>>& out) const;
    void prepare();
    double recvEnergy(int64_t j) const { return recvPrefix[size_t(j + window)] - recvPrefix[size_t(j)]; }
    double refEnergy(int64_t m) const { return refPrefix[size_t(m + pad + window)] - refPrefix[size_t(m + pad)]; }
    bool refHolds(int64_t m) const { return m >= -pad && m + window <= refFramesA + pad; }
    bool quietReceived(int64_t j) const { return recvEnergy(j) < quietEnergy; }
    bool quietReference(int64_t j, double lag) const;
    bool judgeable(int64_t m) const;
    bool judgeableAt(int64_t j, double lag) const { return judgeable(j - std::llround(lag / double(decimation))); }

    double dot(int64_t j, int64_t l) const;
    double intScore(int64_t j, int64_t l) const;
    Match peak(int64_t j, double lo, double hi, double from = std::numeric_limits<double>::quiet_NaN()) const;
    double exactScore(int64_t j, double lag, double slope) const;
    double slopedScore(int64_t j, double lag, double slope) const;
    Match refined(int64_t j, double lag, double slope) const;
    Match local(int64_t j, double lag, double slope, double reachFrames, bool nearest = true) const;
    std::vector<Match> wide(int64_t j, double firstPosition) const;
    std::vector<Match> rivals(int64_t j, const Match& m) const;
    void follow(Candidate& c, int64_t j, int upTo, double slope) const;
    bool choose(int64_t j, double prior, double priorReach, double slope, double firstPosition, bool searchWide,
                Match& chosen, bool& fromPrior, bool& ambiguous) const;

    bool silentFrame(int64_t n) const;
    void changePoint(int64_t from, int64_t to, const Piece* before, const Piece* after, int64_t& end,
                     int64_t& begin) const;
    void addMissing(double fromPosition, double toPosition, int64_t at, bool ambiguous, LossReport& report) const;

    const SignalSource& sent;
    const WavData& received;
    const double rho;
    const int channels;
    const double receivedRate;
    int64_t recvFrames = 0;
    int64_t sentFrames = 0;
    int64_t refFrames = 0; // the reference's length on the received grid
    std::vector<float> plain;
    int64_t shortestRun = 0;
    std::vector<std::pair<int64_t, int64_t>> silentRuns; // [first, last + 1) of each, in order

    int64_t decimation = 1;
    std::vector<float> taps;
    int64_t half = 0;                     // taps either side of the centre
    int64_t window = 0, hop = 0, pad = 0; // analysis frames
    int64_t reach = 0;                    // how far from a lag the latency is looked for afresh
    int64_t drift = 0;                    // how far a piece's lag may move from one window to the next
    int64_t recvFramesA = 0, refFramesA = 0;
    double quietEnergy = 0;
    std::vector<std::vector<float>> recvA, refA; // per channel; refA from -pad
    std::vector<double> recvPrefix, refPrefix;   // sums of squares, all channels
    std::vector<std::array<float, kInterpolationTaps>> bank;

    int64_t sentStep = 1;                     // sent frames per frame of the sent signal's band
    std::vector<double> cleanPrefix;          // sums of squares of the sent signal's band, all channels
    int64_t coarseStep = 1;                   // analysis frames per coarse frame
    std::vector<float> recvCoarse, refCoarse; // interleaved
    std::vector<double> refCoarseEnergy;
    mutable std::vector<float> fine, banded;
    mutable std::vector<double> coarseScores;
};

Aligner::Aligner(const SignalSource& sentSignal, const WavData& receivedAudio, double receivedPerSent)
    : sent(sentSignal),
      received(receivedAudio),
      rho(receivedPerSent),
      channels(std::min({ kMaxAlignChannels, sentSignal.channels(), receivedAudio.channels })),
      receivedRate(receivedAudio.sampleRate)
{
    recvFrames = received.frames();
    sentFrames = sent.frames();
    refFrames = int64_t(std::ceil(double(sentFrames) * rho)) + 2;
    plain.resize(size_t(sentFrames * channels));
    {
        constexpr int kChunk = 4096;
        std::vector<std::vector<float>> chunk { size_t(channels), std::vector<float>(kChunk) };
        std::vector<float*> to;
        for (auto& c : chunk)
            to.push_back(c.data());
        for (int64_t f = 0; f < sentFrames; f += kChunk)
        {
            const auto n = int(std::min<int64_t>(kChunk, sentFrames - f));
            sent.render(to.data(), channels, f, n);
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < channels; ++k)
                    plain[size_t((f + i) * channels + k)] = chunk[size_t(k)][size_t(i)];
        }
    }
    shortestRun = std::max<int64_t>(4, std::llround(kSilentRunSeconds * receivedRate));
    for (int64_t n = 0; n < recvFrames;)
    {
        int64_t to = n;
        while (to < recvFrames && silentFrame(to))
            ++to;
        if (to - n >= shortestRun)
            silentRuns.emplace_back(n, to);
        n = std::max(to, n + 1);
    }
    designFilter();
    prepare();
}

double Aligner::sentFrame(int64_t f, int k) const
{
    return f < 0 || f >= sentFrames ? 0.0 : double(plain[size_t(f * channels + k)]);
}

// The sent signal at a fractional position of the received grid, through the 4-point Catmull-Rom
// interpolator the FIFO's reader uses.
double Aligner::refAt(double position, int k) const
{
    const double at = position / rho;
    const double whole = std::floor(at);
    const auto f = int64_t(whole);
    const double t = at - whole;
    const double y0 = sentFrame(f - 1, k), y1 = sentFrame(f, k), y2 = sentFrame(f + 1, k), y3 = sentFrame(f + 2, k);
    return y1 + 0.5 * t * (y2 - y0 + t * (2.0 * y0 - 5.0 * y1 + 4.0 * y2 - y3 + t * (3.0 * (y1 - y2) + y3 - y0)));
}

// refAt for every channel at once, channel k written to out[k * stride].
void Aligner::interpolate(double position, float* out, size_t stride) const
{
    const double at = position / rho;
    const double whole = std::floor(at);
    const auto f = int64_t(whole);
    const double t = at - whole;
    const double w0 = 0.5 * t * (-1.0 + t * (2.0 - t)), w1 = 1.0 + 0.5 * t * t * (-5.0 + 3.0 * t);
    const double w2 = 0.5 * t * (1.0 + t * (4.0 - 3.0 * t)), w3 = 0.5 * t * t * (t - 1.0);
    const bool inside = f >= 1 && f + 2 < sentFrames;
    for (int k = 0; k < channels; ++k)
    {
        if (inside)
        {
            const float* y = &plain[size_t((f - 1) * channels + k)];
            const auto c = size_t(channels);
            out[size_t(k) * stride] = float(w0 * y[0] + w1 * y[c] + w2 * y[2 * c] + w3 * y[3 * c]);
        }
        else
            out[size_t(k) * stride] = float(w0 * sentFrame(f - 1, k) + w1 * sentFrame(f, k) + w2 * sentFrame(f + 1, k)
                                            + w3 * sentFrame(f + 2, k));
    }
}

bool Aligner::silentFrame(int64_t n) const
{
    for (int k = 0; k < channels; ++k)
        if (rec(n, k) != 0.0f)
            return false;
    return true;
}

// Whether received frames [from, to) hold a run of exact zeros: the FIFO's stand-in output.
bool Aligner::hasSilentRun(int64_t from, int64_t to) const
{
    auto i = std::lower_bound(silentRuns.begin(), silentRuns.end(), from,
                              [](const std::pair<int64_t, int64_t>& r, int64_t at) { return r.second <= at; });
    for (; i != silentRuns.end() && i->first < to; ++i)
        if (std::min(i->second, to) - std::max(i->first, from) >= shortestRun)
            return true;
    return false;
}

// Where the sound of received frames [from, to) ends: at the first run of exact zeros in them.
int64_t Aligner::soundEnd(int64_t from, int64_t to) const
{
    auto i = std::lower_bound(silentRuns.begin(), silentRuns.end(), from,
                              [](const std::pair<int64_t, int64_t>& r, int64_t at) { return r.second <= at; });
    return i != silentRuns.end() && i->first < to ? std::max(i->first, from) : to;
}

// The analysis grid's decimation (about the lower rate, so that what passes is all below its
// half) and its linear-phase low-pass filter at 0.4 of the lower rate.
void Aligner::designFilter()
{
    const double lower = std::min(sent.rate(), receivedRate);
    decimation = std::max<int64_t>(1, int64_t(receivedRate / lower));
    taps = lowPass(kBand * lower / receivedRate, kTransition * lower / receivedRate);
    half = int64_t(taps.size() / 2);

    // Band-limited interpolation between analysis frames: what passes is below 0.45 of them.
    bank.resize(kPhases + 1);
    for (int p = 0; p <= kPhases; ++p)
    {
        double s = 0;
        for (int t = 0; t < kInterpolationTaps; ++t)
        {
            const double x = double(p) / kPhases - double(t - kInterpolationTaps / 2 + 1);
            bank[size_t(p)][size_t(t)] = float(windowedSinc(x, kInterpolationTaps / 2));
            s += bank[size_t(p)][size_t(t)];
        }
        for (float& v : bank[size_t(p)])
            v = float(v / s);
    }
}

// Frames [firstOut, firstOut + count) of a source, filtered and decimated by `step`: in blocks,
// so that only the decimated grid is kept whatever the source's rate.
template <typename Source>
void Aligner::filterDown(Source source, int64_t firstOut, int64_t count, const std::vector<float>& filter, int64_t step,
                         std::vector<std::vector<float>>& out) const
{
    constexpr int64_t kBlock = 4096;
    const auto reachBack = int64_t(filter.size() / 2);
    out.assign(size_t(channels), std::vector<float>(size_t(std::max<int64_t>(0, count)), 0.0f));
    std::vector<float> buffer;
    for (int64_t b = 0; b < count; b += kBlock)
    {
        const int64_t n = std::min(kBlock, count - b);
        const int64_t start = (firstOut + b) * step - reachBack;
        const int64_t span = (n - 1) * step + 2 * reachBack + 1;
        buffer.resize(size_t(span));
        for (int k = 0; k < channels; ++k)
        {
            for (int64_t i = 0; i < span; ++i)
                buffer[size_t(i)] = source(start + i, k);
            convolve(buffer.data(), size_t(n), size_t(step), filter, &out[size_t(k)][size_t(b)]);
        }
    }
}

void Aligner::prepare()
{
    const double analysisRate = receivedRate / double(decimation);
    window = std::max<int64_t>(16, std::llround(kWindowSeconds * analysisRate));
    hop = window / 2;
    reach = std::max<int64_t>(2, std::llround(kLocalSeconds * analysisRate));
    drift = std::max<int64_t>(2, int64_t(std::ceil(2.0 * kMaxTrim * double(hop))));
    coarseStep = std::max<int64_t>(1, int64_t(analysisRate / kCoarseRate));
    pad = window + 2 * coarseStep + kInterpolationTaps + 4;
    quietEnergy = kQuietRms * kQuietRms * double(window * channels);

    recvFramesA = (recvFrames + decimation - 1) / decimation;
    filterDown([&](int64_t n, int k) { return n < 0 || n >= recvFrames ? 0.0f : rec(n, k); }, 0, recvFramesA, taps,
               decimation, recvA);
    refFramesA = (refFrames + decimation - 1) / decimation;
    filterDown([&](int64_t m, int k) { return float(refAt(double(m), k)); }, -pad, refFramesA + 2 * pad, taps,
               decimation, refA);

    // The sent signal's own content in the band, at its rate (decimated to about the lower).
    const double lower = std::min(sent.rate(), receivedRate);
    sentStep = std::max<int64_t>(1, int64_t(sent.rate() / lower));
    std::vector<std::vector<float>> clean;
    filterDown([&](int64_t f, int k) { return float(sentFrame(f, k)); }, 0, (sentFrames + sentStep - 1) / sentStep,
               lowPass(kBand * lower / sent.rate(), kTransition * lower / sent.rate()), sentStep, clean);

    const auto prefix = [&](const std::vector<std::vector<float>>& x, std::vector<double>& sums)
    {
        const size_t n = x[0].size();
        sums.assign(n + 1, 0.0);
        for (size_t i = 0; i < n; ++i)
        {
            double e = 0;
            for (int k = 0; k < channels; ++k)
                e += double(x[size_t(k)][i]) * x[size_t(k)][i];
            sums[i + 1] = sums[i] + e;
        }
    };
    prefix(recvA, recvPrefix);
    prefix(refA, refPrefix);
    prefix(clean, cleanPrefix);

    // Decimated copies for the coarse search, the reference from its frame 0, low-passed first:
    // what would fold into their band changes with the lag's place between coarse frames.
    const std::vector<float> coarseTaps = lowPass(0.35 / double(coarseStep), 0.2 / double(coarseStep));
    const auto interleave = [&](const std::vector<std::vector<float>>& planar, std::vector<float>& out)
    {
        const size_t n = planar[0].size();
        out.assign(n * size_t(channels), 0.0f);
        for (size_t i = 0; i < n; ++i)
            for (int k = 0; k < channels; ++k)
                out[i * size_t(channels) + size_t(k)] = planar[size_t(k)][i];
    };
    std::vector<std::vector<float>> planar;
    filterDown([&](int64_t i, int k) { return i < 0 || i >= recvFramesA ? 0.0f : recvA[size_t(k)][size_t(i)]; }, 0,
               recvFramesA / coarseStep, coarseTaps, coarseStep, planar);
    interleave(planar, recvCoarse);
    filterDown([&](int64_t i, int k)
               { return i < -pad || i >= refFramesA + pad ? 0.0f : refA[size_t(k)][size_t(i + pad)]; },
               0, refFramesA / coarseStep, coarseTaps, coarseStep, planar);
    interleave(planar, refCoarse);
    const size_t refCoarseFrames = refCoarse.size() / size_t(channels);
    refCoarseEnergy.assign(refCoarseFrames + 1, 0.0);
    for (size_t i = 0; i < refCoarseFrames; ++i)
    {
        double e = 0;
        for (int k = 0; k < channels; ++k)
            e += double(refCoarse[i * size_t(channels) + size_t(k)]) * refCoarse[i * size_t(channels) + size_t(k)];
        refCoarseEnergy[i + 1] = refCoarseEnergy[i] + e;
    }
}

bool Aligner::quietReference(int64_t j, double lag) const
{
    const int64_t m = j - std::llround(lag / double(decimation));
    return ! refHolds(m) || refEnergy(m) < quietEnergy;
}

// Whether the reference window at analysis frame m holds enough to place, and mostly the sent
// signal's own content in the band, not what the interpolator folded into it from above (the
// top of a sweep resampled down, broadband material played at a low rate): the positions within
// a frame that such content needs are finer than any window can tell.
bool Aligner::judgeable(int64_t m) const
{
    if (! refHolds(m) || refEnergy(m) < quietEnergy)
        return false;
    const double perSent = double(decimation) / rho / double(sentStep);
    const auto from = std::clamp<int64_t>(int64_t(std::floor(double(m) * perSent)), 0, int64_t(cleanPrefix.size()) - 1);
    const auto to =
        std::clamp<int64_t>(int64_t(std::ceil(double(m + window) * perSent)), 0, int64_t(cleanPrefix.size()) - 1);
    if (to <= from)
        return false;
    const double clean = (cleanPrefix[size_t(to)] - cleanPrefix[size_t(from)]) / double(to - from);
    return clean >= kCleanShare * refEnergy(m) / double(window);
}

// The window at analysis frame j against the reference at whole analysis lag l, not normalised.
double Aligner::dot(int64_t j, int64_t l) const
{
    const int64_t m = j - l + pad;
    double sum = 0;
    for (int k = 0; k < channels; ++k)
        sum += dotProduct(&recvA[size_t(k)][size_t(j)], &refA[size_t(k)][size_t(m)], window);
    return sum;
}

double Aligner::intScore(int64_t j, int64_t l) const
{
    if (! refHolds(j - l))
        return -2.0;
    const double er = recvEnergy(j), ef = refEnergy(j - l);
    return er > 0.0 && ef > 0.0 ? dot(j, l) / std::sqrt(er * ef) : 0.0;
}

// The best lag (received frames) within [lo, hi] analysis lags, placed between whole lags by
// band-limited interpolation of the correlation: the band reaches close to half the analysis
// rate, where a parabola through three lags would miss the peak by much. The score is the
// interpolated correlation, which the folded images may lower by a few hundredths.
Match Aligner::peak(int64_t j, double lo, double hi, double from) const
{
    constexpr int kSide = kInterpolationTaps / 2;
    auto low = int64_t(std::ceil(lo)), high = int64_t(std::floor(hi));
    // Every whole lag in the range is scored: a broadband signal's peak is a frame or two wide,
    // too narrow to climb to from a few frames away. Following a piece, the peak nearest the lag
    // it had is taken instead (a tone's next period is as good, and no latency).
    while (low <= high && ! refHolds(j - low))
        ++low;
    while (high >= low && ! refHolds(j - high))
        --high;
    if (high < low)
        return {};
    const double er = recvEnergy(j);
    if (er <= 0.0)
        return { double(low * decimation), 0.0 };
    const auto count = size_t(high - low + 1 + 2 * kSide);
    std::vector<double> c(count, 0.0), e(count, 0.0);
    for (size_t i = 0; i < count; ++i)
    {
        const int64_t l = low - kSide + int64_t(i);
        if (refHolds(j - l))
        {
            c[i] = dot(j, l);
            e[i] = refEnergy(j - l);
        }
    }
    const auto score = [&](size_t i) { return e[i] > 0.0 ? c[i] / std::sqrt(er * e[i]) : -2.0; };
    size_t top = kSide;
    if (std::isnan(from))
    {
        for (size_t i = kSide; i < count - kSide; ++i)
            if (score(i) > score(top))
                top = i;
    }
    else
    {
        top = size_t(std::clamp<int64_t>(std::llround(from), low, high) - low + kSide);
        while (top > size_t(kSide) && score(top - 1) > score(top))
            --top;
        while (top + 1 < count - kSide && score(top + 1) > score(top))
            ++top;
    }
    const int64_t best = low - kSide + int64_t(top);
    const double here = e[top] > 0.0 ? c[top] / std::sqrt(er * e[top]) : 0.0;
    // The correlation interpolated at best + u, u within a frame either side.
    const auto at = [&](double u)
    {
        const double whole = std::floor(u);
        const auto base = int64_t(top) + int64_t(whole);
        const double fraction = u - whole;
        const auto& h = bank[size_t(std::lround(fraction * kPhases))];
        double sum = 0;
        for (int t = 0; t < kInterpolationTaps; ++t)
            sum += double(h[size_t(t)]) * c[size_t(base + t - kInterpolationTaps / 2 + 1)];
        const double ef = e[size_t(base)] + fraction * (e[size_t(base + 1)] - e[size_t(base)]);
        return ef > 0.0 ? sum / std::sqrt(er * ef) : 0.0;
    };
    constexpr int kSteps = 16;
    double bestU = 0, bestScore = here;
    for (int s = -kSteps; s < kSteps; ++s)
    {
        const double u = double(s) / kSteps;
        if (double(best) + u < lo - 0.5 || double(best) + u > hi + 0.5)
            continue;
        if (const double v = at(u); v > bestScore)
        {
            bestScore = v;
            bestU = u;
        }
    }
    const double step = 1.0 / kSteps;
    if (bestU - step >= -1.0 && bestU + step < 1.0)
    {
        const double before = at(bestU - step), after = at(bestU + step);
        const double curvature = before - 2.0 * bestScore + after;
        if (curvature < 0.0)
        {
            const double u = bestU + std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5) * step;
            if (const double v = at(u); v > bestScore)
            {
                bestScore = v;
                bestU = u;
            }
        }
    }
    return { (double(best) + bestU) * double(decimation), bestScore };
}

// The window's score against the sent signal at exactly the positions the lag and its slope give.
// Resampling up (a coarser analysis grid), the interpolator's images lie above the band, and the
// band-limited reference is interpolated there; otherwise the sent signal is interpolated as the
// FIFO does, at those positions, then band-limited like the received audio, so that the images it
// folds into the band match too.
double Aligner::exactScore(int64_t j, double lag, double slope) const
{
    if (decimation > 1)
        return slopedScore(j, lag, slope);
    const int64_t start = j - half;
    const auto span = size_t(window + 2 * half);
    const double centre = double(j + window / 2);
    fine.resize(span * size_t(channels));
    banded.resize(size_t(window));
    for (size_t i = 0; i < span; ++i)
    {
        const double x = double(start + int64_t(i));
        interpolate(x - lag - slope * (x - centre), &fine[i], span);
    }
    double product = 0, ef = 0;
    for (int k = 0; k < channels; ++k)
    {
        convolve(&fine[size_t(k) * span], size_t(window), 1, taps, banded.data());
        product += dotProduct(&recvA[size_t(k)][size_t(j)], banded.data(), window);
        ef += dotProduct(banded.data(), banded.data(), window);
    }
    const double er = recvEnergy(j);
    return er > 0.0 && ef > 0.0 ? product / std::sqrt(er * ef) : 0.0;
}

double Aligner::slopedScore(int64_t j, double lag, double slope) const
{
    const double centre = double(j + window / 2);
    const double lagA = lag / double(decimation);
    double product = 0, ef = 0;
    for (int k = 0; k < channels; ++k)
    {
        const float* r = &recvA[size_t(k)][size_t(j)];
        const std::vector<float>& f = refA[size_t(k)];
        for (int64_t i = 0; i < window; ++i)
        {
            const double x = double(j + i) - lagA - slope * (double(j + i) - centre);
            const double whole = std::floor(x);
            const auto first = int64_t(whole) - kInterpolationTaps / 2 + 1 + pad;
            if (first < 0 || first + kInterpolationTaps > int64_t(f.size()))
                continue;
            const auto& h = bank[size_t(std::lround((x - whole) * kPhases))];
            float acc = 0;
            for (int t = 0; t < kInterpolationTaps; ++t)
                acc += h[size_t(t)] * f[size_t(first + t)];
            product += double(r[i]) * acc;
            ef += double(acc) * acc;
        }
    }
    const double er = recvEnergy(j);
    return er > 0.0 && ef > 0.0 ? product / std::sqrt(er * ef) : 0.0;
}

// The exact score's peak near a lag found by the band-limited correlation, which the folded
// images and the slope may have moved a little.
Match Aligner::refined(int64_t j, double lag, double slope) const
{
    // Up to half an analysis frame either way, in quarters, then between the best and its
    // neighbours.
    const double step = 0.25 * double(decimation);
    double s[5];
    int top = 2;
    for (int i = 0; i < 5; ++i)
    {
        s[i] = exactScore(j, lag + double(i - 2) * step, slope);
        if (s[i] > s[top])
            top = i;
    }
    Match best { lag + double(top - 2) * step, s[top] };
    if (top == 0 || top == 4)
        return best;
    const double curvature = s[top - 1] - 2.0 * s[top] + s[top + 1];
    if (curvature < 0.0)
    {
        const double moved = best.lag + std::clamp(0.5 * (s[top - 1] - s[top + 1]) / curvature, -0.5, 0.5) * step;
        if (const double v = exactScore(j, moved, slope); v > best.score)
            best = { moved, v };
    }
    return best;
}

// The best match within reachFrames received frames of `lag` (the peak nearest it, or the best
// of all), scored exactly.
Match Aligner::local(int64_t j, double lag, double slope, double reachFrames, bool nearest) const
{
    const double a = lag / double(decimation), r = reachFrames / double(decimation);
    Match m = peak(j, a - r, a + r, nearest ? a : std::numeric_limits<double>::quiet_NaN());
    if (m.score > -1.0)
        m.score = exactScore(j, m.lag, slope);
    return m;
}

// Over every position of the signal from firstPosition on (received frames): the matches about
// as good as the best, each at its own peak.
std::vector<Match> Aligner::wide(int64_t j, double firstPosition) const
{
    std::vector<Match> found;
    const int64_t jc = j / coarseStep;
    const int64_t wc = window / coarseStep;
    const int64_t coarseFrames = int64_t(refCoarseEnergy.size()) - 1;
    if (wc < 2 || jc + wc > int64_t(recvCoarse.size()) / channels)
        return found;
    double er = 0;
    for (int64_t i = jc * channels; i < (jc + wc) * channels; ++i)
        er += double(recvCoarse[size_t(i)]) * recvCoarse[size_t(i)];
    if (er <= 0.0)
        return found;

    const double firstA = std::isfinite(firstPosition) ? firstPosition / double(decimation) : -double(pad);
    const auto firstCoarse = std::max<int64_t>(0, int64_t(std::floor(firstA / double(coarseStep))));
    std::vector<double>& coarse = coarseScores;
    coarse.clear();
    const float* r = &recvCoarse[size_t(jc * channels)];
    for (int64_t mc = firstCoarse; mc + wc <= coarseFrames; ++mc)
    {
        const double ef = refCoarseEnergy[size_t(mc + wc)] - refCoarseEnergy[size_t(mc)];
        coarse.push_back(ef > 0.0 ? dotProduct(r, &refCoarse[size_t(mc * channels)], wc * channels) / std::sqrt(er * ef)
                                  : 0.0);
    }
    if (coarse.empty())
        return found;
    const double bestCoarse = *std::max_element(coarse.begin(), coarse.end());
    if (bestCoarse < kCoarseFloor)
        return found;
    for (size_t i = 0; i < coarse.size(); ++i)
    {
        const bool isPeak =
            (i == 0 || coarse[i] >= coarse[i - 1]) && (i + 1 == coarse.size() || coarse[i] >= coarse[i + 1]);
        if (! isPeak || coarse[i] < bestCoarse - kCoarseMargin)
            continue;
        // The received coarse window starts at analysis frame jc * coarseStep, at or before j.
        const auto centre = double((jc - firstCoarse - int64_t(i)) * coarseStep);
        const Match m = peak(j, centre - double(coarseStep + 2), centre + double(coarseStep + 2));
        if (m.score > -1.0 && double(j * decimation) - m.lag >= firstPosition - double(coarseStep * decimation))
            found.push_back(m);
    }
    return found;
}

// Other peaks within kRivalSeconds of a match: the periods of a tone too high for the coarse
// search to see.
std::vector<Match> Aligner::rivals(int64_t j, const Match& m) const
{
    std::vector<Match> found;
    const double centre = m.lag / double(decimation);
    const auto span = int64_t(std::ceil(kRivalSeconds * receivedRate / double(decimation)));
    const int64_t from = int64_t(std::floor(centre)) - span, to = int64_t(std::ceil(centre)) + span;
    std::vector<double> s;
    for (int64_t l = from; l <= to; ++l)
        s.push_back(intScore(j, l));
    for (size_t i = 1; i + 1 < s.size(); ++i)
    {
        const double l = double(from + int64_t(i));
        if (s[i] < s[i - 1] || s[i] < s[i + 1] || std::abs(l - centre) < 2.0 || s[i] < m.score - kCoarseMargin)
            continue;
        const Match r = peak(j, l - 1.0, l + 1.0);
        if (r.score >= m.score - kCoarseMargin && std::abs(r.lag - m.lag) >= 2.0 * double(decimation))
            found.push_back(r);
    }
    // A tone has a rival every period: the nearest on each side show that it repeats as well as
    // all of them would, at a fraction of the cost of following each.
    std::vector<Match> nearest;
    for (const bool below : { true, false })
    {
        const Match* closest = nullptr;
        for (const Match& r : found)
            if ((r.lag < m.lag) == below
                && (closest == nullptr || std::abs(r.lag - m.lag) < std::abs(closest->lag - m.lag)))
                closest = &r;
        if (closest != nullptr)
            nearest.push_back(*closest);
    }
    return nearest;
}

// A candidate's mean score over the sound of the windows after j, up to the upTo-th: its lag
// follows the latency, but only as far as the FIFO's trim could move it since j, so that a lag
// sliding along a sweep's shortening period does not pass for the latency.
void Aligner::follow(Candidate& c, int64_t j, int upTo, double slope) const
{
    const double start = c.match.lag / double(decimation);
    for (; ! c.ended && c.next <= upTo; ++c.next)
    {
        const int64_t at = j + c.next * hop;
        if (at + window > recvFramesA || hasSilentRun(at * decimation, (at + window) * decimation))
        {
            c.ended = true;
            break;
        }
        if (quietReceived(at))
            continue;
        // Sound against the reference's silence (past the signal's end, say) is a mismatch.
        const int64_t there = at - std::llround(c.lag);
        if (! refHolds(there) || refEnergy(there) < quietEnergy)
        {
            ++c.counted;
            c.deviation.push_back(std::numeric_limits<float>::quiet_NaN());
            continue;
        }
        if (! judgeable(there))
        {
            c.deviation.push_back(std::numeric_limits<float>::quiet_NaN());
            continue;
        }
        const double allowed = double(reach) + kMaxTrim * double(at - j);
        const Match m = peak(at, std::max(c.lag - double(drift), start - allowed),
                             std::min(c.lag + double(drift), start + allowed), c.lag);
        const double score = m.score > -1.0 ? exactScore(at, m.lag, slope) : 0.0;
        c.sum += std::max(0.0, score);
        ++c.counted;
        if (m.score > -1.0)
            c.lag = m.lag / double(decimation);
        c.deviation.push_back(score >= kKeepMatch ? float(c.lag - start - slope * double(at - j))
                                                  : std::numeric_limits<float>::quiet_NaN());
    }
}

// Where the piece that begins at window j lies: among the matches about as good as the best, the
// one at the lag before (within priorReach received frames), or else the nearest to it, after
// comparing them further on. Ambiguous when more than one is still as good.
bool Aligner::choose(int64_t j, double prior, double priorReach, double slope, double firstPosition, bool searchWide,
                     Match& chosen, bool& fromPrior, bool& ambiguous) const
{
    // Found by the band-limited correlation, compared by the exact score.
    std::vector<Candidate> all;
    const double at = prior / double(decimation), within = priorReach / double(decimation);
    const Match atPrior = peak(j, at - within, at + within);
    if (atPrior.score >= kKeepMatch - kCoarseMargin)
        all.push_back({ atPrior, true });
    const std::vector<Match> found = searchWide ? wide(j, firstPosition) : std::vector<Match> {};
    for (const Match& m : found)
        all.push_back({ m, false });
    all.erase(std::remove_if(all.begin(), all.end(), [&](const Candidate& c) { return ! judgeableAt(j, c.match.lag); }),
              all.end());
    if (all.empty())
        return false;
    const auto nearer = [&](const Candidate& a, const Candidate& b)
    {
        if (a.before != b.before)
            return a.before;
        return std::abs(a.match.lag - prior) < std::abs(b.match.lag - prior);
    };
    std::sort(all.begin(), all.end(), nearer);
    // Duplicates (the prior's match found again by the wide search) go.
    std::vector<Candidate> distinct;
    for (const Candidate& c : all)
        if (std::none_of(distinct.begin(), distinct.end(),
                         [&](const Candidate& d)
                         { return std::abs(d.match.lag - c.match.lag) < 2.0 * double(decimation); }))
            distinct.push_back(c);
    // The folded images move the band-limited correlation by a few hundredths: the best by it
    // (many, where the material repeats) and the one at the lag before are scored exactly.
    std::stable_sort(distinct.begin(), distinct.end(),
                     [](const Candidate& a, const Candidate& b) { return a.match.score > b.match.score; });
    const double bestCorrelation = distinct.front().match.score;
    double best = -2;
    size_t scored = 0;
    for (Candidate& c : distinct)
        if (c.before || (c.match.score >= bestCorrelation - kImageMargin && scored < kMaxScored))
        {
            c.match = refined(j, c.match.lag, slope);
            best = std::max(best, c.match.score);
            scored += c.before ? 0 : 1;
        }
        else
            c.match.score = -1;
    // The best ones, and the one at the lag before, go on to be compared further.
    std::stable_sort(distinct.begin(), distinct.end(),
                     [](const Candidate& a, const Candidate& b) { return a.match.score > b.match.score; });
    std::vector<Candidate> tied;
    for (const Candidate& c : distinct)
        if (c.match.score >= best - kTie && (tied.size() < kMaxTied || c.before))
            tied.push_back(c);
    if (tied.empty())
        return false;
    // Their neighbours a period of a high tone away.
    for (size_t i = 0, n = tied.size(); i < n; ++i)
        if (i == 0 || tied[i].before)
            for (const Match& r : rivals(j, tied[i].match))
                if (std::none_of(tied.begin(), tied.end(),
                                 [&](const Candidate& d)
                                 { return std::abs(d.match.lag - r.lag) < 2.0 * double(decimation); }))
                    if (const Match m = refined(j, r.lag, slope); m.score >= best - kTie)
                        tied.push_back({ m, false });

    for (Candidate& c : tied)
    {
        c.lag = c.match.lag / double(decimation);
        c.next = 1;
    }
    for (const int upTo : { kAheadWindows, kAheadWindows + kLongAheadWindows })
    {
        if (tied.size() < 2)
            break;
        double bestAhead = -2;
        for (Candidate& c : tied)
        {
            follow(c, j, upTo, slope);
            bestAhead = std::max(bestAhead, c.ahead());
        }
        std::vector<Candidate> still;
        for (const Candidate& c : tied)
            if (c.ahead() >= bestAhead - kTie)
                still.push_back(c);
        tied = still;
    }
    // Where their lags drift apart, only one of them can be the latency, which moves slowly: the
    // others follow the material's own changing period (a sweep's). The steadiest is kept.
    // Compared over the windows both were placed in.
    const auto slides = [](const Candidate& a, const Candidate& b)
    {
        double most = 0, other = 0;
        for (size_t i = 0; i < std::min(a.deviation.size(), b.deviation.size()); ++i)
            if (! std::isnan(a.deviation[i]) && ! std::isnan(b.deviation[i]))
            {
                most = std::max(most, double(std::abs(a.deviation[i])));
                other = std::max(other, double(std::abs(b.deviation[i])));
            }
        return most > other + kSlideFrames;
    };
    std::vector<Candidate> steady;
    for (const Candidate& c : tied)
        if (std::none_of(tied.begin(), tied.end(), [&](const Candidate& d) { return slides(c, d); }))
            steady.push_back(c);
    tied = steady;
    std::sort(tied.begin(), tied.end(), nearer);
    const Candidate& c = tied.front();
    chosen = c.match;
    fromPrior = c.before;
    // A search of the whole signal that did not find this match itself could not see the window's
    // content (a tone above its band, say): no other match is known not to be as good.
    const bool blind =
        std::none_of(found.begin(), found.end(),
                     [&](const Match& m) { return std::abs(m.lag - chosen.lag) < 2.0 * double(decimation); });
    ambiguous = tied.size() > 1 || blind;
    if (chosen.score < kGoodMatch)
        return false;
    // A few frames of sound beside inserted silence match too many places: a new lag is taken
    // only when the next window agrees.
    if (! fromPrior)
    {
        const int64_t next = j + hop;
        if (next + window > recvFramesA
            || local(next, chosen.lag, slope, double(drift * decimation)).score < kGoodMatch)
            return false;
    }
    return true;
}

// Over received frames [from, to): the split into the earlier piece (up to `end`), inserted
// silence (up to `begin`) and the later piece that costs least. Inserted silence is exact zeros
// and nothing else: however badly a piece explains a frame that sounds, that frame is not
// silence. The pieces are compared with the received audio in the band, like the windows (a lag a
// fraction of a frame off would make content above it, or folded into it, cost more than no
// signal at all). A null piece stands for silence expected there (before the signal, after it).
// Ties keep the earlier piece as long as possible and start the later one as early as possible,
// so silence that either piece also had there is not counted as inserted.
void Aligner::changePoint(int64_t from, int64_t to, const Piece* before, const Piece* after, int64_t& end,
                          int64_t& begin) const
{
    const auto len = size_t(std::max<int64_t>(0, to - from));
    const size_t span = len + 2 * size_t(half);
    std::vector<double> b(len + 1, 0.0), a(len + 1, 0.0);
    std::vector<float> r(span), fb(span), fa(span), rb(len), fbb(len), fab(len);
    std::vector<double> cb(len, 0.0), ca(len, 0.0);
    std::vector<bool> zero(len);
    for (size_t i = 0; i < len; ++i)
        zero[i] = silentFrame(from + int64_t(i));
    const auto lagOf = [](const Piece& p, bool atEnd, double n)
    { return atEnd ? p.endLag + p.endSlope * (n - double(p.end)) : p.beginLag + p.beginSlope * (n - double(p.begin)); };
    for (int k = 0; k < channels; ++k)
    {
        for (size_t i = 0; i < span; ++i)
        {
            const int64_t n = from - half + int64_t(i);
            const auto x = double(n);
            r[i] = n < 0 || n >= recvFrames ? 0.0f : rec(n, k);
            fb[i] = before != nullptr ? float(refAt(x - lagOf(*before, true, x), k)) : 0.0f;
            fa[i] = after != nullptr ? float(refAt(x - lagOf(*after, false, x), k)) : 0.0f;
        }
        convolve(r.data(), len, 1, taps, rb.data());
        convolve(fb.data(), len, 1, taps, fbb.data());
        convolve(fa.data(), len, 1, taps, fab.data());
        for (size_t i = 0; i < len; ++i)
        {
            const size_t c = i + size_t(half);
            // Exact zeros are not smeared by the filter: there, what a piece would have sounded.
            const double db = zero[i] ? double(fb[c]) : double(rb[i]) - fbb[i];
            const double da = zero[i] ? double(fa[c]) : double(rb[i]) - fab[i];
            cb[i] += db * db;
            ca[i] += da * da;
        }
    }
    // In the band, what differs by less than a silent sample's worth is no difference; on exact
    // zeros, only a piece silent there too costs nothing.
    const double nothing = double(kSilentSample) * kSilentSample * channels;
    for (size_t i = 0; i < len; ++i)
    {
        b[i + 1] = b[i] + (cb[i] < nothing && ! zero[i] ? 0.0 : cb[i]);
        a[i + 1] = a[i] + (ca[i] < nothing && ! zero[i] ? 0.0 : ca[i]);
    }
    // Sums that differ by rounding alone are ties.
    const double tie = 1e-9 * (b[len] + a[len]) + 1e-15;
    double bestTotal = std::numeric_limits<double>::infinity();
    end = begin = from;
    // The earlier piece up to e, the later from g: with no silence between (e == g), or with a run
    // of zeros between. Within a run [z0, z1) the earlier piece keeps the frames it costs nothing
    // on, and the later piece takes those it costs nothing on. The FIFO never plays the same sent
    // audio twice: where the later piece's lag is the larger, at least that much silence lies
    // between them (in a pause, say, that both pieces would explain).
    const auto consider = [&](size_t e, size_t g, double total)
    {
        if (total < bestTotal - tie)
        {
            bestTotal = total;
            end = from + int64_t(e);
            begin = from + int64_t(g);
        }
    };
    const double rise = before != nullptr && after != nullptr ? after->beginLag - before->endLag : 0.0;
    const auto least = size_t(std::max(0.0, std::floor(rise - 1.0)));
    for (const size_t shortest : { least, size_t(0) })
    {
        size_t runStart = 0;
        for (size_t i = 0; i <= len; ++i)
        {
            if (shortest == 0)
                consider(i, i, b[i] + a[len] - a[i]);
            if (i < len && zero[i])
                continue;
            if (runStart < i)
            {
                // Zeros over [runStart, i).
                size_t e = runStart;
                while (e < i && cb[e] == 0.0)
                    ++e;
                size_t g = i;
                while (g > e && ca[g - 1] == 0.0)
                    --g;
                g = std::max(g, std::min(i, e + shortest));
                if (g - e < shortest && g >= runStart + shortest)
                    e = g - shortest;
                if (g - e >= shortest)
                    consider(e, g, b[e] + a[len] - a[g]);
            }
            runStart = i + 1;
        }
        if (std::isfinite(bestTotal))
            break;
    }
}

// Sent audio on the received grid from one position to another never arrived: the sounding part
// of it is missing.
void Aligner::addMissing(double fromPosition, double toPosition, int64_t at, bool ambiguous, LossReport& report) const
{
    auto first = int64_t(std::ceil(fromPosition));
    auto last = int64_t(std::floor(toPosition)) - 1;
    first = std::max<int64_t>(first, 0);
    last = std::min(last, refFrames - 1);
    const auto sounds = [&](int64_t m)
    {
        for (int k = 0; k < channels; ++k)
            if (std::abs(refAt(double(m), k)) > kSilentSample)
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
        report.missing.push_back({ at, seconds, double(first) / rho / sentRate, ambiguous });
}

LossReport Aligner::run()
{
    LossReport report;
    int64_t recvFirst = -1, recvLast = -1;
    for (int64_t n = 0; n < recvFrames; ++n)
        if (! silentFrame(n))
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
    const double windowFrames = double(window * decimation);

    // Find the pieces. Before the first, the signal's first sound is assumed at the received
    // first sound (give or take the interpolator's reach): the prior for the first search.
    std::vector<Piece> pieces;
    double lag = double(recvFirst) - signalBegin;
    double slope = 0;
    double firstPosition = -std::numeric_limits<double>::infinity();
    int64_t lastKept = -1; // analysis frame of the open piece's last window
    int64_t searchFrom = 0;
    int64_t nextWide = 0, misses = 0;
    const auto maxMisses =
        std::max<int64_t>(1, std::llround(kMaxSearchGapSeconds * receivedRate / double(decimation * hop)));
    bool open = false;
    for (int64_t j = recvFirst / decimation; j + window <= recvFramesA && j * decimation <= recvLast; j += hop)
    {
        const bool recvQuiet = quietReceived(j);
        if (open)
        {
            // Inserted silence ends the piece wherever it lies; otherwise a pause on both sides,
            // or a stretch of the signal the band cannot place, leaves the piece open.
            if (! hasSilentRun(j * decimation, (j + window) * decimation))
            {
                const bool refQuiet = quietReference(j, lag);
                if ((recvQuiet && refQuiet) || (! refQuiet && ! judgeableAt(j, lag)))
                    continue;
            }
            if (! recvQuiet)
                if (const Match m = local(j, lag, slope, double(drift * decimation)); m.score >= kKeepMatch)
                {
                    const double moved =
                        std::clamp((m.lag - lag) / double((j - lastKept) * decimation), -kMaxTrim, kMaxTrim);
                    slope += kSlopeSmoothing * (moved - slope);
                    lag = m.lag;
                    lastKept = j;
                    pieces.back().end = j * decimation + int64_t(windowFrames);
                    pieces.back().endLag = lag;
                    pieces.back().endSlope = slope;
                    continue;
                }
            open = false;
            // What the piece's last window matched has arrived, up to any inserted silence in it:
            // the next piece starts after it. This window holds the break, or lies after it: the
            // search starts after it, with windows of one piece only.
            const Piece& p = pieces.back();
            firstPosition = double(soundEnd(p.end - int64_t(windowFrames), p.end)) - p.endLag - 2.0;
            searchFrom = j + window;
        }
        // Searched afresh only with a window full of sound.
        if (j < searchFrom || recvQuiet || hasSilentRun(j * decimation, (j + window) * decimation))
            continue;
        const double since = pieces.empty() ? 0.0 : double(j * decimation - pieces.back().end);
        const double priorReach = pieces.empty()
            ? double(reach * decimation) + 3.0 * rho
            : double(reach * decimation) + kMaxTrim * std::max(0.0, since) + windowFrames * kMaxTrim;
        // The whole signal is searched less and less often while nothing is found (audio that is
        // not the signal, or that the band cannot place): each search costs as much as the signal
        // is long.
        const bool searchWide = j >= nextWide;
        Match match;
        bool fromPrior = false, ambiguous = false;
        if (! choose(j, lag, priorReach, slope, firstPosition, searchWide, match, fromPrior, ambiguous))
        {
            if (searchWide)
            {
                misses = std::min(2 * misses + 1, maxMisses);
                nextWide = j + misses * hop;
            }
            continue;
        }
        misses = 0;
        nextWide = 0;
        lag = match.lag;
        lastKept = j;
        open = true;
        // The lag went on where it was, and nothing but sound lies between: the same piece.
        if (fromPrior && ! pieces.empty() && ! hasSilentRun(pieces.back().end - int64_t(windowFrames), j * decimation))
        {
            pieces.back().end = j * decimation + int64_t(windowFrames);
            pieces.back().endLag = lag;
            continue;
        }
        const int64_t at = j * decimation;
        pieces.push_back({ at, at + int64_t(windowFrames), lag, lag, slope, slope, ambiguous });
    }
    if (pieces.empty())
        return report;
    report.found = true;

    // Sound that goes on unbroken from a piece to the received first or last sound, at a lag the
    // latency could have moved to, is the signal's start or end arriving, judged or not (content
    // above the band, say). The interpolator reaches two sent frames either side.
    const auto continues = [&](double lagThere, double lagHere, int64_t from, int64_t to)
    {
        const double allowed = 2.0 * rho + 2.0 + double(reach * decimation) + kMaxTrim * double(std::abs(to - from));
        return std::abs(lagThere - lagHere) <= allowed && ! hasSilentRun(from, to);
    };
    const double endLag = double(recvLast + 1) - signalEnd;
    const auto span = int64_t(windowFrames);

    // The signal's last sound pins the last piece's lag where the content alone cannot (a lag a
    // period of a tone away matches as well). Where the end was lost, this moves the loss from
    // the end to the last break: the totals stay.
    {
        Piece& z = pieces.back();
        const double after = pieces.size() < 2
            ? -std::numeric_limits<double>::infinity()
            : double(pieces[pieces.size() - 2].end) - pieces[pieces.size() - 2].endLag - windowFrames;
        const int64_t j = (z.end - span) / decimation;
        const Match pinned = local(j, endLag, z.endSlope, double(reach * decimation), false);
        if (! continues(endLag, z.endLag, z.end - span, recvLast + 1) && pinned.score >= kGoodMatch
            && pinned.score >= exactScore(j, z.endLag, z.endSlope) - kTie
            && double(z.begin) - (z.beginLag + pinned.lag - z.endLag) >= after)
        {
            z.beginLag += pinned.lag - z.endLag;
            z.endLag = pinned.lag;
            z.ambiguous = true;
        }
    }

    int64_t end = 0, begin = 0;
    // The signal's start: received silence, then the first piece. What is missing there is only
    // an offset: no lag jump is evidence of it.
    {
        const Piece& p = pieces.front();
        if (! continues(double(recvFirst) - signalBegin, p.beginLag, recvFirst, p.begin))
        {
            changePoint(std::min(recvFirst, p.begin), p.begin + span, nullptr, &p, end, begin);
            addMissing(signalBegin, double(begin) - p.beginLag, begin, true, report);
        }
    }
    for (size_t i = 1; i < pieces.size(); ++i)
    {
        const Piece& a = pieces[i - 1];
        const Piece& b = pieces[i];
        changePoint(std::max(a.begin, a.end - span), std::min(b.end, b.begin + span), &a, &b, end, begin);
        if (double(begin - end) / receivedRate >= kMinLossSeconds)
            report.gaps.push_back({ end, double(begin - end) / receivedRate, 0.0 });
        addMissing(double(end) - a.endLag - a.endSlope * double(end - a.end),
                   double(begin) - b.beginLag - b.beginSlope * double(begin - b.begin), end, b.ambiguous, report);
    }
    // The signal's end: the last piece, then silence.
    {
        const Piece& p = pieces.back();
        if (! continues(endLag, p.endLag, p.end - span, recvLast + 1))
        {
            changePoint(std::max(p.begin, p.end - span), std::max(p.end, recvLast + 1), &p, nullptr, end, begin);
            addMissing(double(end) - p.endLag - p.endSlope * double(end - p.end), signalEnd, end, true, report);
        }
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
