// The job's loss verdict on a few hundred runs of material chosen to fool it, side by side on
// every core. Where the FIFO dropped nothing, nothing may be reported lost: not for the built-in
// signal at a low host rate, nor for a sweep or a dithered tone whose top end a resampler bends.
// Where the host really stalled, the loss must be as long as the stall, even in material that
// repeats (where matching the received audio against the sent would find the wrong copy), and
// every piece reported must lie where the FIFO ran dry or dropped what it held.
#include "JobRun.h"
#include "WavFile.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

constexpr double kTwoPi = 6.283185307179586;

std::string quoted(const std::string& s)
{
    return "'" + s + "'";
}

struct Direction
{
    const char* name;
    const char* job;
};

constexpr Direction kDirections[] = { { "Send", VANTREL_SEND_JOB }, { "Return", VANTREL_RETURN_JOB } };

std::string jobCommand(const Direction& d)
{
    return quoted(d.job) + " --fast";
}

// A folder for the material and every run's output, removed when the test ends, however it ends.
class Scratch
{
public:
    explicit Scratch(const std::string& name)
        : dir(std::filesystem::temp_directory_path()
              / ("vantrel-verdict-" + std::to_string(::getpid()) + "-" + name))
    {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string file(const std::string& name) const { return (dir / name).string(); }

    const std::filesystem::path dir;
};

// Linear 10 ms fades at both ends, so that neither edge is a click.
double fade(int i, int frames, double rate)
{
    const double edge = 0.010 * rate;
    return std::min({ 1.0, i / edge, (frames - 1 - i) / edge });
}

std::string writeFloatWav(const std::string& path, double rate, std::vector<float> samples)
{
    WavData w;
    w.sampleRate = rate;
    w.channels = 1;
    w.samples = std::move(samples);
    std::string error;
    EXPECT_TRUE(writeWav(path, w, error)) << error;
    return path;
}

// 20 s rising from 20 Hz to 20 kHz at an even rate per octave, at -6 dBFS.
std::string sweepFile(const Scratch& scratch, int rate)
{
    constexpr double seconds = 20.0, low = 20.0, high = 20000.0;
    const double k = std::log(high / low);
    const int frames = int(seconds * rate);
    std::vector<float> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
    {
        const double phase = kTwoPi * low * seconds / k * (std::exp(double(i) / rate / seconds * k) - 1.0);
        s[size_t(i)] = float(0.5 * std::sin(phase) * fade(i, frames, rate));
    }
    return writeFloatWav(scratch.file("sweep-" + std::to_string(rate) + ".wav"), rate, std::move(s));
}

// 10 s of 15 kHz at -6 dBFS in a 16-bit file, dithered with ±1 LSB of triangular noise: a tone
// near the top of the band, starting and stopping at once, with a low noise floor that differs
// from seed to seed.
std::string ditheredToneFile(const Scratch& scratch, int rate, unsigned seed)
{
    const std::string path =
        scratch.file("tone-" + std::to_string(rate) + "-seed" + std::to_string(seed) + ".wav");
    std::mt19937 random(seed);
    const auto uniform = [&random] { return (double(random()) + 0.5) / 4294967296.0; };
    const int frames = 10 * rate;
    std::vector<short> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
    {
        const double x = 16384.0 * std::sin(kTwoPi * 15000.0 * i / rate) + uniform() - uniform();
        s[size_t(i)] = short(std::clamp(std::floor(x + 0.5), -32768.0, 32767.0));
    }
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file != nullptr)
    {
        EXPECT_EQ(sf_write_short(file, s.data(), frames), frames);
        sf_close(file);
    }
    return path;
}

// 1.5 s of white noise at about -12 dBFS peak, four times over, at 48000 Hz: every stretch of it
// has an exact copy 1.5 s away.
std::string loopedNoiseFile(const Scratch& scratch)
{
    constexpr int rate = 48000, once = rate * 3 / 2;
    std::mt19937 random(12345);
    std::vector<float> s;
    for (int i = 0; i < once; ++i)
        s.push_back(float(0.25 * (2.0 * (double(random()) + 0.5) / 4294967296.0 - 1.0)));
    for (int copy = 1; copy < 4; ++copy)
        s.insert(s.end(), s.begin(), s.begin() + once);
    return writeFloatWav(scratch.file("looped-noise.wav"), rate, std::move(s));
}

// 2.5 s of something like music at 44100 Hz: a note every half second, each decaying, over a
// low drone.
std::string musicFile(const Scratch& scratch)
{
    constexpr int rate = 44100;
    const double notes[] = { 220.0, 277.18, 329.63, 440.0, 392.0 };
    std::vector<float> s;
    for (int i = 0; i < rate * 5 / 2; ++i)
    {
        const double t = double(i) / rate;
        const double note = 0.4 * std::exp(-3.0 * std::fmod(t, 0.5)) * std::sin(kTwoPi * notes[i / (rate / 2)] * t);
        s.push_back(float(note + 0.15 * std::sin(kTwoPi * 110.0 * t)));
    }
    return writeFloatWav(scratch.file("music.wav"), rate, std::move(s));
}

// A line the result lists under the totals: a piece of signal or silence with its length, or a
// FIFO event.
struct Listed
{
    std::string kind;
    double lengthSeconds = 0;
    double seconds = 0;
};

// What a run printed, read from the stable forms of its result only.
struct Result
{
    int exitStatus = -1;
    std::string block; // from "Result:" on; the whole output when there is none
    bool pass = false;
    bool fail = false;
    bool hasFifoCounts = false;
    int underruns = 0;
    int skips = 0;
    bool lostNothing = false;
    bool lostCounted = false;
    double lostSeconds = 0;
    double silenceSeconds = 0;
    std::vector<Listed> listed;
};

Result readResult(const JobRun& r)
{
    Result result;
    result.exitStatus = r.exitStatus;
    const size_t start = r.output.find("Result:");
    result.block = start == std::string::npos ? r.output : r.output.substr(start);
    if (start == std::string::npos)
        return result;

    const std::string& b = result.block;
    std::istringstream lines(b);
    for (std::string line; std::getline(lines, line);)
    {
        int underruns = 0, skips = 0;
        char kind[16] = {};
        Listed e;
        if (line == "  PASS")
            result.pass = true;
        else if (line == "  FAIL")
            result.fail = true;
        else if (line.rfind("  underruns: ", 0) == 0
                 && std::sscanf(line.c_str(), "  underruns: %d, skips: %d", &underruns, &skips) == 2)
        {
            result.hasFifoCounts = true;
            result.underruns = underruns;
            result.skips = skips;
        }
        // Listed lines sit four spaces in; deeper ones continue a line above. "unconfirmed" and
        // any other kind are not the pipeline's account, so they are passed over.
        else if (line.rfind("    ", 0) == 0 && line.size() > 4 && line[4] != ' ')
        {
            if (std::sscanf(line.c_str(), " %15s %lf s at %lf s", kind, &e.lengthSeconds, &e.seconds) == 3)
                e.kind = std::string(kind) == "missing" || std::string(kind) == "gap" ? kind : "";
            else if (std::sscanf(line.c_str(), " %15s at %lf s", kind, &e.seconds) == 2)
                e.kind = std::string(kind) == "underrun" || std::string(kind) == "skip" ? kind : "";
            if (! e.kind.empty())
                result.listed.push_back(e);
        }
    }

    // The totals line may wrap; the scan below reads across the break.
    const size_t lost = b.find("\n  lost      ");
    if (lost != std::string::npos)
    {
        int end = 0;
        if (b.compare(lost + 1, 19, "  lost      nothing") == 0)
            result.lostNothing = true;
        else if (std::sscanf(b.c_str() + lost + 1, "  lost %lf s of the signal in%n", &result.lostSeconds, &end) == 1
                 && end > 0)
        {
            const size_t semicolon = b.find(';', lost + 1 + size_t(end));
            end = 0;
            result.lostCounted =
                semicolon != std::string::npos
                && std::sscanf(b.c_str() + semicolon, "; %lf s of silence inserted in%n", &result.silenceSeconds, &end)
                       == 1
                && end > 0;
        }
    }
    return result;
}

// A run's faults as the reader of its result would see them: none when it is sound.
using Judge = std::function<void(const Result&, std::vector<std::string>& faults)>;

struct Case
{
    std::string name;
    std::string command; // all but --out
    Judge judge;
};

// Every case, side by side on as many workers as there are cores, each into its own folder.
std::vector<JobRun> runAll(const std::vector<Case>& cases, const Scratch& scratch)
{
    std::vector<JobRun> runs(cases.size());
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < std::max(1u, std::thread::hardware_concurrency()); ++w)
        workers.emplace_back([&] {
            for (size_t i = next++; i < cases.size(); i = next++)
            {
                const std::string out = scratch.file("run-" + std::to_string(i));
                runs[i] = run(cases[i].command + " --out " + quoted(out));
                // The recordings and plots of a few hundred runs would fill a small disk.
                std::error_code ignored;
                std::filesystem::remove_all(out, ignored);
            }
        });
    for (auto& t : workers)
        t.join();
    return runs;
}

// Runs every case and reports each run its judge finds fault with, once, with its result.
void runAndJudge(const std::vector<Case>& cases, const Scratch& scratch)
{
    const std::vector<JobRun> runs = runAll(cases, scratch);
    std::vector<std::string> failures;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Result result = readResult(runs[i]);
        std::vector<std::string> faults;
        cases[i].judge(result, faults);
        if (faults.empty())
            continue;
        std::string message = cases[i].name + ": " + faults.front();
        for (size_t f = 1; f < faults.size(); ++f)
            message += "; " + faults[f];
        message += "\n$ " + cases[i].command + "\n" + result.block;
        failures.push_back(message);
    }
    for (const std::string& f : failures)
        ADD_FAILURE() << f;
}

void expectWhole(const Result& r, std::vector<std::string>& faults)
{
    if (r.exitStatus != 0)
        faults.push_back("exit status " + std::to_string(r.exitStatus) + ", not 0");
    if (! r.pass)
        faults.push_back("no PASS");
    if (! r.lostNothing)
        faults.push_back("not \"lost nothing\"");
}

std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

// A failed run whose losses are the pipeline's own: the totals are the sums of the pieces listed,
// and each piece lies where the FIFO ran dry or dropped what it held. With stallSeconds, the
// signal lost is as long as the stall, and as much silence stands in for it.
void expectRealLosses(const Result& r, std::vector<std::string>& faults, double stallSeconds = -1)
{
    if (r.exitStatus != 1)
        faults.push_back("exit status " + std::to_string(r.exitStatus) + ", not 1");
    if (! r.fail)
        faults.push_back("no FAIL");
    if (! r.lostCounted && ! r.lostNothing)
    {
        faults.push_back("no \"lost ... s of the signal in ...; ... s of silence inserted in\"");
        return;
    }
    if (stallSeconds >= 0)
    {
        if (std::abs(r.lostSeconds - stallSeconds) > 0.015)
            faults.push_back("lost " + seconds(r.lostSeconds) + ", not the stall's " + seconds(stallSeconds));
        if (std::abs(r.silenceSeconds - r.lostSeconds) > 0.015)
            faults.push_back(seconds(r.silenceSeconds) + " of silence for " + seconds(r.lostSeconds) + " lost");
    }

    double missing = 0, gaps = 0;
    std::vector<double> fifoEvents;
    for (const Listed& e : r.listed)
        if (e.kind == "missing")
            missing += e.lengthSeconds;
        else if (e.kind == "gap")
            gaps += e.lengthSeconds;
        else
            fifoEvents.push_back(e.seconds);
    if (std::abs(missing - r.lostSeconds) > 0.003)
        faults.push_back("the missing pieces listed add up to " + seconds(missing) + ", not " + seconds(r.lostSeconds));
    if (std::abs(gaps - r.silenceSeconds) > 0.003)
        faults.push_back("the gaps listed add up to " + seconds(gaps) + ", not " + seconds(r.silenceSeconds));
    for (const Listed& e : r.listed)
        if ((e.kind == "missing" || e.kind == "gap")
            && std::none_of(fifoEvents.begin(), fifoEvents.end(),
                            [&](double at) { return std::abs(at - e.seconds) <= 0.1; }))
            faults.push_back(e.kind + " at " + seconds(e.seconds) + " far from every underrun and skip");
}

std::string rateName(int host, int device, int drift)
{
    return std::to_string(host) + "/" + std::to_string(device) + " Hz " + (drift > 0 ? "+" : "")
         + std::to_string(drift) + " ppm";
}

std::string rateOptions(int host, int device, int drift)
{
    return " --host-rate " + std::to_string(host) + " --device-rate " + std::to_string(device) + " --drift "
         + std::to_string(drift);
}

} // namespace

// At a low host rate a block spans more of the device's time and the resampler's ratio is far
// from 1: the signal arrives later and more smoothed, which once read as 39 ms missing.
TEST(VerdictRuns, TheBuiltInSignalLosesNothingWhereTheFifoDroppedNothing)
{
    const Scratch scratch("built-in");
    const Judge wholeWhereNothingDropped = [](const Result& r, std::vector<std::string>& faults) {
        if (! r.hasFifoCounts)
            faults.push_back("no \"underruns: N, skips: M\"");
        else if (r.underruns == 0 && r.skips == 0)
            expectWhole(r, faults);
    };
    std::vector<Case> cases;
    for (const Direction& d : kDirections)
        for (int host : { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 192000, 384000 })
            for (int device : { 44100, 48000, 96000 })
                for (int drift : { 0, 100, -100 })
                    cases.push_back({ std::string(d.name) + " " + rateName(host, device, drift),
                                      jobCommand(d) + " --duration 2" + rateOptions(host, device, drift),
                                      wholeWhereNothingDropped });
    runAndJudge(cases, scratch);
}

// Near 20 kHz the resamplers' filters bend the signal, and dither makes each copy of a tone
// differ in its last bits: neither is audio lost.
TEST(VerdictRuns, ASweepAndADitheredToneNearTheTopOfTheBandArriveWhole)
{
    const Scratch scratch("top-of-band");
    struct Setting
    {
        int host, device, drift;
    };
    const Setting settings[] = { { 44100, 48000, 100 }, { 44100, 48000, -100 }, { 48000, 44100, 100 },
                                 { 48000, 44100, -100 }, { 48000, 48000, -300 } };

    std::vector<Case> cases;
    for (const Setting& s : settings)
    {
        std::vector<std::pair<std::string, std::string>> material { { "sweep", sweepFile(scratch, s.host) } };
        for (unsigned seed = 1; seed <= 6; ++seed)
            material.emplace_back("15 kHz tone, dither seed " + std::to_string(seed),
                                  ditheredToneFile(scratch, s.host, seed));
        for (const Direction& d : kDirections)
            for (const auto& [name, path] : material)
                cases.push_back({ std::string(d.name) + " " + name + " " + rateName(s.host, s.device, s.drift),
                                  jobCommand(d) + " --input " + quoted(path) + rateOptions(s.host, s.device, s.drift),
                                  expectWhole });
    }
    runAndJudge(cases, scratch);
}

// Noise that repeats every 1.5 s: the received audio after a stall matches the sent at several
// places, and taking the wrong one once read as seconds lost.
TEST(VerdictRuns, RepeatingMaterialLosesOnlyWhatAHostStallTook)
{
    const Scratch scratch("repeating");
    const std::string looped = loopedNoiseFile(scratch);
    std::vector<Case> cases;
    for (const Direction& d : kDirections)
        cases.push_back({ std::string(d.name) + " looped noise, 300 ms stall",
                          jobCommand(d) + " --input " + quoted(looped) + " --host-stall 300"
                              + rateOptions(48000, 48000, 0),
                          [](const Result& r, std::vector<std::string>& faults) { expectRealLosses(r, faults, 0.3); } });
    runAndJudge(cases, scratch);
}

TEST(VerdictRuns, RealLossesKeepTheirLengthsAndLieAtTheirUnderruns)
{
    const Scratch scratch("real-losses");
    const std::string music = musicFile(scratch);
    std::vector<Case> cases;
    for (const Direction& d : kDirections)
        cases.push_back({ std::string(d.name) + " music, 200 ms stall",
                          jobCommand(d) + " --input " + quoted(music) + " --host-stall 200",
                          [](const Result& r, std::vector<std::string>& faults) { expectRealLosses(r, faults, 0.2); } });
    // No stall: a long run at a wide rate ratio and strong drift, where the FIFO runs dry now
    // and then.
    cases.push_back({ "Send " + rateName(96000, 44100, -300) + ", 20 s",
                      jobCommand(kDirections[0]) + " --duration 20" + rateOptions(96000, 44100, -300),
                      [](const Result& r, std::vector<std::string>& faults) { expectRealLosses(r, faults); } });
    runAndJudge(cases, scratch);
}
