#include "JobOptions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace
{

bool parseNumber(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

bool parseInt(const char* text, int& value)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < -1'000'000'000 || v > 1'000'000'000)
        return false;
    value = int(v);
    return true;
}

// The device rates the drivers offer; a host may run at any positive rate.
bool isDeviceRate(double rate)
{
    return rate == 44100.0 || rate == 48000.0 || rate == 88200.0 || rate == 96000.0;
}

} // namespace

void printJobUsage(const char* program)
{
    std::printf(
        "usage: %s [options]\n"
        "  The main job (vantrel) lists the virtual devices, then carries audio in both directions\n"
        "  (vantrel-send-job, vantrel-return-job) through a plug-in instance in the headless host\n"
        "  and a second client of its device. Every program of it takes these options:\n"
        "  --name NAME          instance name of both directions (\"\" for the default devices);\n"
        "                       default: the Send instance is named \"demo\", the Return one unnamed\n"
        "  --channels N         track channels, 1 to 16 (default 2)\n"
        "  --host-rate HZ       the host's sample rate (default 44100)\n"
        "  --device-rate HZ     the device's rate: 44100, 48000, 88200 or 96000 (default 48000)\n"
        "  --drift PPM          how fast the host clock runs against the device clock (default 50)\n"
        "  --duration S         seconds of audio to carry, up to 120 (default 3)\n"
        "  --block N            host block size in frames, 16 to 8192 (default 512)\n"
        "  --input FILE.wav     play this file instead of the test signal (a sine per channel)\n"
        "  --out DIR            folder for the WAV files (default vantrel-out)\n"
        "  --fast               run on the virtual clock, faster than real time\n"
        "  --show               open the plug-in windows on the display (DISPLAY) while the job runs\n"
        "  --send-bundle PATH   the Send driver bundle (default %s)\n"
        "  --return-bundle PATH the Return driver bundle (default %s)\n",
        program, VANTREL_SEND_DRIVER_BUNDLE, VANTREL_RETURN_DRIVER_BUNDLE);
}

std::optional<JobOptions> parseJobOptions(int argc, const char* const* argv, int& exitCode)
{
    JobOptions o;
    exitCode = 2;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            printJobUsage(argv[0]);
            exitCode = 0;
            return std::nullopt;
        }
        if (arg == "--fast")
        {
            o.fast = true;
            continue;
        }
        if (arg == "--show")
        {
            o.show = true;
            continue;
        }
        static const char* const kValueOptions[] = { "--name",  "--channels", "--host-rate", "--device-rate",
                                                     "--drift", "--duration", "--block",     "--input",
                                                     "--out",   "--send-bundle", "--return-bundle" };
        if (std::find(std::begin(kValueOptions), std::end(kValueOptions), arg) == std::end(kValueOptions))
        {
            std::fprintf(stderr, "%s: unknown option %s (try --help)\n", argv[0], arg.c_str());
            return std::nullopt;
        }
        if (i + 1 >= argc)
        {
            std::fprintf(stderr, "%s: %s needs a value (try --help)\n", argv[0], arg.c_str());
            return std::nullopt;
        }
        const char* value = argv[++i];
        bool ok = true;
        if (arg == "--name")
            o.sendName = o.returnName = value;
        else if (arg == "--channels")
            ok = parseInt(value, o.channels) && o.channels >= 1 && o.channels <= 16;
        else if (arg == "--host-rate")
            ok = parseNumber(value, o.hostRate) && o.hostRate >= 8000.0 && o.hostRate <= 384000.0;
        else if (arg == "--device-rate")
            ok = parseNumber(value, o.deviceRate) && isDeviceRate(o.deviceRate);
        else if (arg == "--drift")
            ok = parseNumber(value, o.driftPpm) && o.driftPpm > -1000.0 && o.driftPpm < 1000.0;
        else if (arg == "--duration")
            ok = parseNumber(value, o.durationSeconds) && o.durationSeconds > 0.0 && o.durationSeconds <= 120.0;
        else if (arg == "--block")
            ok = parseInt(value, o.blockFrames) && o.blockFrames >= 16 && o.blockFrames <= 8192;
        else if (arg == "--input")
            o.inputWav = value;
        else if (arg == "--out")
        {
            o.outDir = value;
            ok = ! o.outDir.empty();
        }
        else if (arg == "--send-bundle")
            o.sendBundle = value;
        else if (arg == "--return-bundle")
            o.returnBundle = value;
        if (! ok)
        {
            std::fprintf(stderr, "%s: bad value for %s: \"%s\" (try --help)\n", argv[0], arg.c_str(), value);
            return std::nullopt;
        }
    }
    exitCode = 0;
    return o;
}
