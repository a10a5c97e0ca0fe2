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

    const Parsed empty = parse({ "--input", wavFile("empty.wav", 44100.0, 2, {}) });
    EXPECT_FALSE(empty.options);
    EXPECT_EQ(empty.exitCode, 2);

    // A file at a rate no host runs at needs --host-rate.
    std::vector<float> low(4000, 0.25f);
    const std::string lowRate = wavFile("low.wav", 4000.0, 1, low);
    EXPECT_EQ(parse({ "--input", lowRate }).exitCode, 2);
    EXPECT_TRUE(parse({ "--input", lowRate, "--host-rate", "8000" }).options);
}
