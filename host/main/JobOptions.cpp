#include "JobOptions.h"

#include "SignalSource.h"

#include "bridge/DriftFifo.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

namespace
{

// The FIFO aims at a fill of its reader's largest block (in writer frames), the writer's largest
// block and a fixed margin, and never above this share of its ring.
constexpr double kTargetCeiling = 0.45;
constexpr double kFixedMargin = 128.0;
// Each early underrun widens the target by a step, up to a limit.
constexpr int64_t kMarginStep = 256;
constexpr int64_t kMaxMargin = 4096;

constexpr double kDeviceRates[] = { 44100.0, 48000.0, 88200.0, 96000.0 };

// A validator that refuses with our own words; CLI11 puts the option's name in front.
CLI::Validator rule(const std::string& description, std::function<bool(const std::string&)> ok,
                    const std::string& refusal)
{
    return CLI::Validator(
        [ok = std::move(ok), refusal](std::string& value) { return ok(value) ? std::string() : refusal; }, description);
}

// The whole text as a finite number that a double holds in full: NaN, the infinities, and
// values that overflow or underflow (strtod's ERANGE) are none. strtod rather than std::stod,
// which throws on a value out of range.
std::optional<double> decimal(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || ! std::isfinite(v))
        return std::nullopt;
    return v;
}

// A decimal option's rule: `range` says in words which values `within` takes.
CLI::Validator decimalRule(const std::string& range, std::function<bool(double)> within)
{
    return CLI::Validator(
        [range, within = std::move(within)](std::string& text) {
            const auto v = decimal(text);
            return v && within(*v) ? std::string() : "must be " + range + ", not \"" + text + "\"";
        },
        range);
}

std::function<bool(double)> from(double low, double high)
{
    return [=](double v) { return v >= low && v <= high; };
}

bool soundingFrame(const WavData& w, long long frame)
{
    for (int c = 0; c < w.channels; ++c)
        if (w.samples[size_t(frame) * size_t(w.channels) + size_t(c)] != 0.0f)
            return true;
    return false;
}

// Reads --input and fills in what it decides; the reason when it cannot be used.
std::string loadInput(JobOptions& o)
{
    std::string error;
    auto wav = readWav(o.inputWav, error);
    if (! wav)
        return "cannot read --input \"" + o.inputWav + "\": " + error;
    if (wav->frames() == 0)
        return "--input \"" + o.inputWav + "\" holds no audio frames: nothing would be sent";
    bool sounds = false;
    for (long long f = 0; f < wav->frames() && ! sounds; ++f)
        sounds = soundingFrame(*wav, f);
    if (! sounds)
        return "--input \"" + o.inputWav + "\" is silent: nothing would be sent";

    if (! o.hostRateGiven)
    {
        if (wav->sampleRate < 8000.0 || wav->sampleRate > 384000.0)
            return "--input \"" + o.inputWav + "\" is at " + std::to_string(int(wav->sampleRate))
                 + " Hz, outside the host rates 8000 to 384000 Hz: give --host-rate";
        o.hostRate = wav->sampleRate;
    }
    const double fileSeconds = double(wav->frames()) / wav->sampleRate;
    if (! o.durationGiven)
    {
        if (fileSeconds > kMaxDurationSeconds)
        {
            char text[64];
            std::snprintf(text, sizeof text, "%.1f s", fileSeconds);
            return "--input \"" + o.inputWav + "\" lasts " + text + ", more than the job carries ("
                 + std::to_string(int(kMaxDurationSeconds)) + " s): give --duration";
        }
        o.durationSeconds = fileSeconds;
    }
    else
        o.durationSeconds = std::min(o.durationSeconds, fileSeconds);

    // What is played must fill at least one block where it is played: the host's block at the
    // host's rate (Send) and the device's cycle at the device's rate (Return). Less is no signal
    // whose length or shape a run could measure. A file at another rate is resampled there, which
    // libsoxr may refuse.
    struct Side
    {
        const char* name;
        double rate;
        int block;
    };
    for (const Side side : { Side { "host's block", o.hostRate, o.blockFrames },
                             Side { "device's cycle", o.deviceRate, kDeviceCycleFrames } })
    {
        const std::string refused = SignalSource::resamplingError(wav->channels, wav->sampleRate, side.rate);
        if (! refused.empty())
        {
            char text[160];
            std::snprintf(text, sizeof text, " cannot be resampled from %.0f Hz to %.0f Hz: ", wav->sampleRate,
                          side.rate);
            return "--input \"" + o.inputWav + "\"" + text + refused;
        }
        const int64_t played = std::min(SignalSource::resampledFrames(wav->frames(), wav->sampleRate, side.rate),
                                        int64_t(std::llround(o.durationSeconds * side.rate)));
        if (played < side.block)
        {
            char text[160];
            std::snprintf(text, sizeof text, " gives %lld frame%s at %.0f Hz, less than the %s of %d",
                          (long long)played, played == 1 ? "" : "s", side.rate, side.name, side.block);
            return "--input \"" + o.inputWav + "\"" + text + ": too short to send";
        }
    }
    o.input = std::make_shared<const WavData>(std::move(*wav));
    return {};
}

} // namespace

double fifoTargetFrames(int writerBlock, double writerRate, int readerBlock, double readerRate)
{
    return double(readerBlock) * writerRate / readerRate + double(writerBlock) + kFixedMargin;
}

double fifoSlackFrames(int64_t underrunsWhileSettling)
{
    return kFixedMargin + double(std::min<int64_t>(underrunsWhileSettling * kMarginStep, kMaxMargin));
}

std::string impossibleCombination(const JobOptions& o)
{
    const double ceiling = kTargetCeiling * DriftFifo::kCapacity;
    // Send: the host writes its blocks, the device reads its cycles. Return: the reverse.
    const double send = fifoTargetFrames(o.blockFrames, o.hostRate, kDeviceCycleFrames, o.deviceRate);
    const double ret = fifoTargetFrames(kDeviceCycleFrames, o.deviceRate, o.blockFrames, o.hostRate);
    const double need = std::max(send, ret);
    if (need <= ceiling)
        return {};
    char text[400];
    std::snprintf(text, sizeof text,
                  "a host block of %d frames at %.0f Hz is more than the FIFO can hold: with the device at %.0f Hz "
                  "the %s direction would need %.0f frames buffered, and the FIFO keeps at most %.0f of its %d "
                  "(use a smaller --block or a higher --host-rate)",
                  o.blockFrames, o.hostRate, o.deviceRate, send >= ret ? "Send" : "Return", need, std::floor(ceiling),
                  int(DriftFifo::kCapacity));
    return text;
}

namespace
{

std::optional<JobOptions> parseArguments(int argc, const char* const* argv, int& exitCode)
{
    JobOptions o;
    const std::string program = argc > 0 ? argv[0] : "vantrel";
    CLI::App app("The main job (vantrel) lists the virtual devices, then carries audio in both directions "
                 "(vantrel-send-job, vantrel-return-job) through a plug-in instance in the headless host and a "
                 "second client of its device. Every program of it takes these options.",
                 program);
    app.get_formatter()->column_width(30);

    std::string name;
    auto* nameOption = app.add_option("--name", name,
                                      "instance name of both directions (\"\" for the default devices); by default "
                                      "the Send instance is named \"demo\", the Return one unnamed");
    app.add_option("--channels", o.channels, "track channels")->check(CLI::Range(1, 16))->capture_default_str();
    auto* hostRateOption =
        app.add_option("--host-rate", o.hostRate, "the host's sample rate; with --input, the file's rate by default")
            ->check(decimalRule("8000 to 384000 Hz", from(8000.0, 384000.0)))
            ->type_name("HZ")
            ->capture_default_str();
    app.add_option("--device-rate", o.deviceRate, "the device's rate")
        ->check(decimalRule("one of 44100, 48000, 88200, 96000 Hz", [](double v) {
            return std::count(std::begin(kDeviceRates), std::end(kDeviceRates), v) > 0;
        }))
        ->type_name("HZ")
        ->capture_default_str();
    // A drift below a thousandth of a ppm moves no run of the job by as much as a frame.
    app.add_option("--drift", o.driftPpm, "how fast the host clock runs against the device clock")
        ->check(decimalRule("0, or 0.001 to 999.999 ppm either way",
                            [](double v) { return v == 0.0 || from(0.001, 999.999)(std::abs(v)); }))
        ->type_name("PPM")
        ->capture_default_str();
    auto* durationOption =
        app.add_option("--duration", o.durationSeconds,
                       "seconds of audio to carry (default 3; with --input, the whole file, at most 120 s)")
            ->check(decimalRule("0.01 to 120 s", from(kMinDurationSeconds, kMaxDurationSeconds)))
            ->type_name("S");
    app.add_option("--block", o.blockFrames, "host block size in frames")
        ->check(CLI::Range(16, 8192))
        ->type_name("N")
        ->capture_default_str();
    app.add_option("--input", o.inputWav, "play this WAV file instead of the test signal (a sine per channel)")
        ->type_name("FILE.wav");
    app.add_option("--out", o.outDir, "folder for the WAV files and the plot")
        ->check(rule("not empty", [](const std::string& v) { return ! v.empty(); }, "the folder must not be empty"))
        ->type_name("DIR")
        ->capture_default_str();
    app.add_flag("--fast", o.fast, "run on the virtual clock: faster than real time, the same bytes every run");
    app.add_flag("--show", o.show, "open the plug-in windows on the display (DISPLAY) while the job runs");
    app.add_option("--host-stall", o.hostStallMs,
                   "test: once, mid-signal, the host misses its deadlines for this long, then catches up")
        ->check(decimalRule("0 (none), or 1 to 10000 ms", [](double v) { return v == 0.0 || from(1.0, 10000.0)(v); }))
        ->type_name("MS");
    app.add_option("--send-bundle", o.sendBundle, "the Send driver bundle")->type_name("PATH")->capture_default_str();
    app.add_option("--return-bundle", o.returnBundle, "the Return driver bundle")
        ->type_name("PATH")
        ->capture_default_str();

    // CLI11 takes the argument after an option that needs a value even when it is another
    // option ("--name --fast" would name the instance "--fast"): that is a missing value. The
    // form --name=--fast still gives such a value on purpose.
    for (int i = 1; i + 1 < argc; ++i)
    {
        const std::string arg = argv[i];
        const CLI::Option* option = arg.rfind("--", 0) == 0 ? app.get_option_no_throw(arg) : nullptr;
        if (option == nullptr || option->get_items_expected_max() == 0)
            continue;
        const std::string next = argv[i + 1];
        const std::string nextName = next.substr(0, next.find('='));
        if (next == "-h" || (next.rfind("--", 0) == 0 && app.get_option_no_throw(nextName) != nullptr))
        {
            std::fprintf(stderr, "%s: %s needs a value, and \"%s\" is an option (write %s=%s to mean it as the "
                                 "value; try --help)\n",
                         program.c_str(), arg.c_str(), next.c_str(), arg.c_str(), next.c_str());
            exitCode = 2;
            return std::nullopt;
        }
        ++i;
    }

    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::CallForHelp&)
    {
        std::printf("%s", app.help().c_str());
        exitCode = 0;
        return std::nullopt;
    }
    catch (const CLI::ParseError& e)
    {
        std::fprintf(stderr, "%s: %s (try --help)\n", program.c_str(), e.what());
        exitCode = 2;
        return std::nullopt;
    }

    if (nameOption->count() > 0)
        o.sendName = o.returnName = name;
    o.hostRateGiven = hostRateOption->count() > 0;
    o.durationGiven = durationOption->count() > 0;

    std::string problem;
    if (! o.inputWav.empty())
        problem = loadInput(o);
    if (problem.empty())
        problem = impossibleCombination(o);
    if (! problem.empty())
    {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), problem.c_str());
        exitCode = 2;
        return std::nullopt;
    }
    exitCode = 0;
    return o;
}

} // namespace

std::optional<JobOptions> parseJobOptions(int argc, const char* const* argv, int& exitCode)
{
    try
    {
        return parseArguments(argc, argv, exitCode);
    }
    catch (const std::exception& e) // what no rule foresaw (a value, a file too large to read): refused all the same
    {
        std::fprintf(stderr, "%s: %s\n", argc > 0 ? argv[0] : "vantrel", e.what());
        exitCode = 2;
        return std::nullopt;
    }
}
