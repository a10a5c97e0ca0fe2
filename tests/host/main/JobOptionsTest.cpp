// The options every program of the main job shares: what a user types is either taken with the
// meaning it has, or refused at once with exit status 2 before anything runs, a combination
// that cannot work included.
#include "JobOptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

struct Parsed
{
    std::optional<JobOptions> options;
    int exitCode = -1;
};

Parsed parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "vantrel");
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    Parsed p;
    p.options = parseJobOptions(int(argv.size()), argv.data(), p.exitCode);
    return p;
}

std::filesystem::path fixtureFolder()
{
    return std::filesystem::temp_directory_path() / ("vantrel-options-" + std::to_string(::getpid()));
}

// Removes the fixtures when a test ends.
struct Fixtures
{
    ~Fixtures() { std::filesystem::remove_all(fixtureFolder()); }
};

// A WAV file in a folder of this test's own.
std::string wavFile(const char* name, double rate, int channels, std::vector<float> samples)
{
    const auto dir = fixtureFolder();
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    WavData w;
    w.sampleRate = rate;
    w.channels = channels;
    w.samples = std::move(samples);
    std::string error;
    EXPECT_TRUE(writeWav(path, w, error)) << error;
    return path;
}

struct Refusal
{
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.name;
}

class RefusedOptions : public ::testing::TestWithParam<Refusal>
{
};

} // namespace

TEST_P(RefusedOptions, ExitWithStatusTwo)
{
    const Parsed p = parse(GetParam().args);
    EXPECT_FALSE(p.options);
    EXPECT_EQ(p.exitCode, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOptions,
    ::testing::Values(Refusal { "nameSwallowingAnOption", { "--name", "--fast" } },
                      Refusal { "valueMissingAtTheEnd", { "--fast", "--block" } },
                      Refusal { "unknownOption", { "--name", "x", "--o_x" } },
                      Refusal { "notANumber", { "--channels", "two" } },
                      Refusal { "channelsOutOfRange", { "--channels", "17" } },
                      Refusal { "rateTheDeviceLacks", { "--device-rate", "47999" } },
                      Refusal { "driftOfAThousandPpm", { "--drift", "-1000" } },
                      Refusal { "zeroDuration", { "--duration", "0" } },
                      Refusal { "emptyOutputFolder", { "--out", "" } },
                      // Return: one 8192-frame block at 8000 Hz is 49152 device frames at 48000 Hz.
                      Refusal { "blockTheFifoCannotHold", { "--block", "8192", "--host-rate", "8000" } },
                      Refusal { "blockTooLongForA96kDevice", { "--block", "8192", "--device-rate", "96000" } },
                      Refusal { "missingInput", { "--input", "/nonexistent/x.wav" } }),
    [](const auto& p) { return std::string(p.param.name); });

// Each decimal option takes finite numbers in its range only. NaN, the infinities, values a
// double cannot hold (they underflow or overflow while parsing) and values too small or too large
// to mean anything are refused with exit status 2, and the message names the option and its range.
TEST(JobOptions, DecimalOptionsRefuseValuesOutsideTheirRangeAndSayWhich)
{
    struct DecimalOption
    {
        const char* option;
        const char* range;
        std::vector<const char*> alsoRefused; // just past each end of the range
    };
    const DecimalOption options[] = {
        { "--host-rate", "8000 to 384000 Hz", { "7999.9", "384000.1", "0" } },
        { "--device-rate", "one of 44100, 48000, 88200, 96000 Hz", { "48000.000001", "0" } },
        { "--drift", "0, or 0.001 to 999.999 ppm either way", { "0.0009", "-0.0009", "1000", "-1000" } },
        { "--duration", "0.01 to 120 s", { "0", "0.0099", "120.001", "-1" } },
        { "--host-stall", "0 (none), or 1 to 10000 ms", { "0.5", "10000.1", "-1" } },
    };
    const std::vector<const char*> neverNumbers = {
        "nan", "NaN", "-nan", "inf", "-inf", "infinity", "1e-320", "5e-324", "2.2250738585072011e-308",
        "-1e-320", "1e-300", "1e308", "-1e308", "1e309", "1e999", "0x1p-1074", "",
    };
    for (const auto& o : options)
    {
        std::vector<const char*> values = neverNumbers;
        values.insert(values.end(), o.alsoRefused.begin(), o.alsoRefused.end());
        for (const char* value : values)
        {
            const std::string arg = std::string(o.option) + "=" + value;
            testing::internal::CaptureStderr();
            const Parsed p = parse({ arg });
            const std::string message = testing::internal::GetCapturedStderr();
            EXPECT_FALSE(p.options) << arg;
            EXPECT_EQ(p.exitCode, 2) << arg;
            EXPECT_NE(message.find(o.option), std::string::npos) << arg << ": " << message;
            EXPECT_NE(message.find(o.range), std::string::npos) << arg << ": " << message;
        }
    }

    // The ends of each range, and the zero that means none, are taken.
    for (const auto& args : std::vector<std::vector<std::string>> {
             { "--host-rate", "8000", "--block", "512" }, { "--host-rate", "384000" }, { "--drift", "0" },
             { "--drift=-0.001" }, { "--drift", "999.999" }, { "--duration", "0.01" }, { "--duration", "120" },
             { "--host-stall", "0" }, { "--host-stall", "1" }, { "--host-stall", "10000" } })
        EXPECT_TRUE(parse(args).options) << args[0] << " " << args.back();
}

TEST(JobOptions, HelpExitsWithZeroAndPlainValuesAreTaken)
{
    const Parsed help = parse({ "--help" });
    EXPECT_FALSE(help.options);
    EXPECT_EQ(help.exitCode, 0);

    const Parsed p = parse({ "--name", "", "--channels", "16", "--host-rate", "96000", "--device-rate", "44100",
                             "--drift=-999.5", "--duration", "2.5", "--block", "4096", "--fast" });
    ASSERT_TRUE(p.options);
    EXPECT_EQ(p.exitCode, 0);
    EXPECT_EQ(p.options->sendName, ""); // an empty name: the default devices
    EXPECT_EQ(p.options->returnName, "");
    EXPECT_EQ(p.options->channels, 16);
    EXPECT_EQ(p.options->hostRate, 96000.0);
    EXPECT_EQ(p.options->deviceRate, 44100.0);
    EXPECT_EQ(p.options->driftPpm, -999.5);
    EXPECT_EQ(p.options->durationSeconds, 2.5);
    EXPECT_EQ(p.options->blockFrames, 4096);
    EXPECT_TRUE(p.options->fast);

    // A value that looks like an option is still a name in the `=` form.
    const Parsed named = parse({ "--name=--fast" });
    ASSERT_TRUE(named.options);
    EXPECT_EQ(named.options->sendName, "--fast");
}

TEST(JobOptions, TheLargestBlockTheFifoHoldsIsTaken)
{
    // Return at 8000 Hz into 48000 Hz: 2048 frames are 12288 device frames, plus a device cycle
    // and the margin: within the FIFO's 14745.
    EXPECT_TRUE(parse({ "--block", "2048", "--host-rate", "8000" }).options);
    EXPECT_TRUE(parse({ "--block", "8192" }).options);
}

TEST(JobOptions, AnInputFileGivesTheHostRateAndTheDurationUnlessTheyAreGiven)
{
    const Fixtures fixtures;
    std::vector<float> samples(22050 * 2 * 5 / 2, 0.0f); // 2.5 s of stereo at 22050 Hz
    samples[1000] = 0.5f;
    const std::string path = wavFile("sound.wav", 22050.0, 2, samples);

    const Parsed whole = parse({ "--input", path });
    ASSERT_TRUE(whole.options);
    EXPECT_EQ(whole.options->hostRate, 22050.0);
    EXPECT_DOUBLE_EQ(whole.options->durationSeconds, 2.5);
    ASSERT_NE(whole.options->input, nullptr);
    EXPECT_EQ(whole.options->input->frames(), 22050 * 5 / 2);

    const Parsed given = parse({ "--input", path, "--host-rate", "48000", "--duration", "1" });
    ASSERT_TRUE(given.options);
    EXPECT_EQ(given.options->hostRate, 48000.0);
    EXPECT_DOUBLE_EQ(given.options->durationSeconds, 1.0);

    // A duration beyond the file's end plays the file.
    const Parsed longer = parse({ "--input", path, "--duration", "100" });
    ASSERT_TRUE(longer.options);
    EXPECT_DOUBLE_EQ(longer.options->durationSeconds, 2.5);
}

TEST(JobOptions, ASilentOrEmptyInputIsRefusedBeforeAnythingRuns)
{
    const Fixtures fixtures;
    const Parsed silent = parse({ "--input", wavFile("silent.wav", 44100.0, 1, std::vector<float>(44100, 0.0f)) });
    EXPECT_FALSE(silent.options);
    EXPECT_EQ(silent.exitCode, 2);

    // A file at a rate no host runs at needs --host-rate, and is resampled, however far.
    std::vector<float> low(4000, 0.25f);
    const std::string lowRate = wavFile("low.wav", 4000.0, 1, low);
    EXPECT_EQ(parse({ "--input", lowRate }).exitCode, 2);
    EXPECT_TRUE(parse({ "--input", lowRate, "--host-rate", "8000" }).options);
    EXPECT_TRUE(parse({ "--input", wavFile("slow.wav", 1.0, 1, { 0.25f, 0.25f }), "--host-rate", "384000" }).options);
}

// What a file gives where it is played, the host's rate (Send) and the device's (Return), must
// fill a block there: the host's block, the device's cycle of 512 frames.
TEST(JobOptions, AnInputTooShortToFillOneBlockWhereItIsPlayedIsRefused)
{
    const Fixtures fixtures;
    struct TinyFile
    {
        const char* name;
        double rate;
        int frames;
        std::vector<std::string> more;
        bool taken;
    };
    const TinyFile files[] = {
        { "empty", 22050.0, 0, {}, false },
        { "one frame", 22050.0, 1, {}, false },
        { "two frames", 22050.0, 2, {}, false },
        { "a frame short of a host block", 22050.0, 511, {}, false },
        { "a host block", 22050.0, 512, {}, true },
        { "short of a host block at 48000 Hz (509 frames)", 22050.0, 234, { "--host-rate", "48000" }, false },
        { "a host block at 48000 Hz (512 frames)", 22050.0, 235, { "--host-rate", "48000" }, true },
        { "short of a device cycle at 48000 Hz (511 frames)", 96000.0, 1022, { "--block", "16" }, false },
        { "a device cycle at 48000 Hz (512 frames)", 96000.0, 1023, { "--block", "16" }, true },
        { "cut short of a host block by --duration", 44100.0, 44100, { "--duration", "0.01" }, false },
    };
    for (const auto& f : files)
    {
        const std::vector<float> samples(size_t(f.frames), 0.25f);
        std::vector<std::string> args { "--input", wavFile("tiny.wav", f.rate, 1, samples) };
        args.insert(args.end(), f.more.begin(), f.more.end());
        const Parsed p = parse(args);
        EXPECT_EQ(p.options.has_value(), f.taken) << f.name;
        EXPECT_EQ(p.exitCode, f.taken ? 0 : 2) << f.name;
    }
}
