// The main job as a user runs it, on the virtual clock and for a few simulated seconds: each
// direction job must carry the test signal through its instance and device with a small duration
// error and no break, and write its WAV file; the front must run all of it. Real material (a
// music-like file made here) must pass when it arrives whole, fail when the host drops out, and
// give the same bytes on every run; every rate pair the devices offer must run; options that
// cannot work must be refused before anything runs.
#include "WavFile.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{

// How far the half-second fill figures of a steady run may spread.
constexpr double kFillBandFrames = 64.0;

struct JobRun
{
    int exitStatus = -1;
    std::string output;
};

JobRun run(const std::string& command)
{
    JobRun r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return r;
    char chunk[4096];
    while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
        r.output.append(chunk, n);
    const int status = pclose(pipe);
    r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string outDir(const char* name)
{
    const auto dir = std::filesystem::temp_directory_path()
                   / ("vantrel-smoke-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    return dir.string();
}

std::string quoted(const std::string& s)
{
    return "'" + s + "'";
}

// 2.5 s of something like music at 22050 Hz, mono: a note every half second, each decaying,
// over a low drone.
std::string musicFile()
{
    // Removed when the tests end.
    struct File
    {
        std::string path;
        ~File() { std::filesystem::remove(path); }
    };
    static const File file { [] {
        const auto p =
            std::filesystem::temp_directory_path() / ("vantrel-smoke-" + std::to_string(::getpid()) + ".wav");
        WavData w;
        w.sampleRate = 22050.0;
        w.channels = 1;
        const double notes[] = { 220.0, 277.18, 329.63, 440.0, 392.0 };
        for (int i = 0; i < 22050 * 5 / 2; ++i)
        {
            const double t = i / 22050.0;
            const double sinceNote = std::fmod(t, 0.5);
            const double note = 0.4 * std::exp(-3.0 * sinceNote) * std::sin(6.283185307179586 * notes[i / 11025] * t);
            w.samples.push_back(float(note + 0.15 * std::sin(6.283185307179586 * 110.0 * t)));
        }
        std::string error;
        EXPECT_TRUE(writeWav(p.string(), w, error)) << error;
        return p.string();
    }() };
    return file.path;
}

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Direction
{
    const char* name;
    const char* job;
    const char* wav;
    int wavRate; // the received side's rate
    const char* plot;
};

// Keeps a run's plot next to the test binary, as an artefact of the build.
void keepPlot(const std::string& out, const Direction& d, const std::string& run)
{
    std::error_code ignored;
    std::filesystem::copy_file(out + "/" + d.plot, std::filesystem::current_path() / (run + "-" + d.plot),
                               std::filesystem::copy_options::overwrite_existing, ignored);
}

void PrintTo(const Direction& d, std::ostream* os)
{
    *os << d.name;
}

class DirectionJob : public ::testing::TestWithParam<Direction>
{
};

} // namespace

TEST_P(DirectionJob, CarriesTheSignalWithASmallErrorAndWritesItsRecording)
{
    const Direction& d = GetParam();
    const std::string out = outDir(d.name);
    const JobRun r = run(std::string("'") + d.job + "' --fast --duration 3 --out '" + out + "'");
    ASSERT_EQ(r.exitStatus, 0) << r.output;

    // "  error     -1.875 ms (-625 ppm): ..."
    const size_t at = r.output.find("  error ");
    ASSERT_NE(at, std::string::npos) << r.output;
    double errorMs = 1e9;
    ASSERT_EQ(std::sscanf(r.output.c_str() + at, " error %lf ms", &errorMs), 1) << r.output;
    EXPECT_LT(std::abs(errorMs), 5.0) << r.output;
    EXPECT_NE(r.output.find("continuity: no break"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("underruns: 0"), std::string::npos) << r.output;

    // The FIFO holds its target while it flows: each half second's fill (the first figure after
    // "FIFO", the mean over every reader cycle in it) stays within a small band once it has
    // settled, though a single reading swings by about a block each way.
    std::vector<double> fills;
    for (size_t line = r.output.find("| FIFO "); line != std::string::npos; line = r.output.find("| FIFO ", line + 1))
    {
        const std::string row = r.output.substr(line, r.output.find('\n', line) - line);
        double frames = 0;
        if (std::sscanf(row.c_str(), "| FIFO %lf frames", &frames) == 1 && row.find("), flowing,") != std::string::npos)
            fills.push_back(frames);
    }
    ASSERT_GT(fills.size(), 6u) << r.output;
    const auto [low, high] = std::minmax_element(fills.begin() + 2, fills.end());
    EXPECT_LT(*high - *low, kFillBandFrames) << r.output;

    SF_INFO info {};
    SNDFILE* file = sf_open((out + "/" + d.wav).c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << r.output;
    sf_close(file);
    EXPECT_EQ(info.samplerate, d.wavRate);
    EXPECT_EQ(info.channels, 2);
    EXPECT_GT(info.frames, 3 * d.wavRate); // the signal and the silence around it
    keepPlot(out, d, "smoke");
    std::filesystem::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(Both, DirectionJob,
                         ::testing::Values(Direction { "Send", VANTREL_SEND_JOB, "send-recorded.wav", 48000, "send-plot.png" },
                                           Direction { "Return", VANTREL_RETURN_JOB, "return-track.wav", 44100,
                                                       "return-plot.png" }),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DirectionJobFailure, AMissingDriverBundleFailsTheJob)
{
    const JobRun r = run(std::string("'") + VANTREL_SEND_JOB + "' --fast --send-bundle /nonexistent --out '"
                      + outDir("missing") + "'");
    EXPECT_EQ(r.exitStatus, 1) << r.output;
    EXPECT_NE(r.output.find("cannot load the Send driver bundle"), std::string::npos) << r.output;
}

TEST(MainJobFront, RunsTheDevicesAndBothDirections)
{
    const std::string out = outDir("front");
    const JobRun r = run(std::string("'") + VANTREL_FRONT + "' --fast --duration 2 --out '" + out + "'");
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    for (const char* line : { "removed: no longer listed", "Send direction: PASS", "Return direction: PASS",
                              "Main job done." })
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    std::filesystem::remove_all(out);
}

TEST(MainJobOptions, AMissingValueOrAnImpossibleBlockIsRefusedBeforeAnythingRuns)
{
    for (const char* args : { "--name --fast", "--fast --block 8192 --host-rate 8000", "--fast --o_x" })
    {
        const JobRun r = run(quoted(VANTREL_FRONT) + " " + args + " --out " + quoted(outDir("refused")));
        EXPECT_EQ(r.exitStatus, 2) << args << "\n" << r.output;
        EXPECT_EQ(r.output.find("== Devices =="), std::string::npos) << args << "\n" << r.output;
    }
}

// Values that once got past the options: 1e-320 made std::stod throw out of main (abort, exit
// status 134), NaN passed the range checks. Every program refuses them before anything runs.
TEST(MainJobOptions, EveryProgramRefusesANumberOutsideItsRangeWithStatusTwo)
{
    for (const char* program : { VANTREL_FRONT, VANTREL_SEND_JOB, VANTREL_RETURN_JOB })
        for (const char* args : { "--duration 1e-320", "--duration 5e-324", "--host-stall nan", "--host-rate nan" })
        {
            const JobRun r = run(quoted(program) + " --fast " + args + " --out " + quoted(outDir("refused")));
            EXPECT_EQ(r.exitStatus, 2) << program << " " << args << "\n" << r.output;
            EXPECT_NE(r.output.find("must be"), std::string::npos) << program << " " << args << "\n" << r.output;
            EXPECT_EQ(r.output.find("=="), std::string::npos) << program << " " << args << "\n" << r.output;
        }
}

TEST(MainJobOptions, AnInstanceNameOfAnyLengthIsPrintedInFull)
{
    std::string name;
    for (int i = 0; i < 300; ++i)
        name += "\xc3\xbc"; // 600 bytes of UTF-8, longer than any fixed buffer a name might meet
    const std::string out = outDir("long-name");
    const JobRun r = run(quoted(VANTREL_SEND_JOB) + " --fast --duration 0.5 --name '" + name + "' --out "
                         + quoted(out));
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    // The device as the audio server lists it, not only the bridge's own record of the name.
    EXPECT_TRUE(std::regex_search(r.output, std::regex("device [0-9]+ \"Vantrel Send \\(" + name + "\\)\"")))
        << r.output;
    std::filesystem::remove_all(out);
}

struct RatePair
{
    const char* name;
    const char* job;
    const char* rates;
};

void PrintTo(const RatePair& p, std::ostream* os)
{
    *os << p.name;
}

class RatePairJob : public ::testing::TestWithParam<RatePair>
{
};

// The bridge asks once for its host's rate when another client moves the device; that client
// sets its rate again and the bridge follows.
TEST_P(RatePairJob, RunsAtTheDeviceRateItAsksFor)
{
    const RatePair& p = GetParam();
    const std::string out = outDir(p.name);
    const JobRun r = run(quoted(p.job) + " --fast --duration 1.5 " + p.rates + " --out " + quoted(out));
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_NE(r.output.find("PASS"), std::string::npos) << r.output;
    std::filesystem::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, RatePairJob,
    ::testing::Values(RatePair { "Send48000To96000", VANTREL_SEND_JOB, "--host-rate 48000 --device-rate 96000" },
                      RatePair { "Return48000To96000", VANTREL_RETURN_JOB, "--host-rate 48000 --device-rate 96000" },
                      RatePair { "SendDevice44100", VANTREL_SEND_JOB, "--device-rate 44100" },
                      RatePair { "ReturnDevice44100", VANTREL_RETURN_JOB, "--device-rate 44100" }),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MainJobInput, AWholeFilePassesAndTheSameCommandWritesTheSameBytes)
{
    const std::string first = outDir("input-1");
    const std::string second = outDir("input-2");
    const std::string args = " --fast --input " + quoted(musicFile()) + " --out ";
    const JobRun a = run(quoted(VANTREL_FRONT) + args + quoted(first));
    const JobRun b = run(quoted(VANTREL_FRONT) + args + quoted(second));
    ASSERT_EQ(a.exitStatus, 0) << a.output;
    ASSERT_EQ(b.exitStatus, 0) << b.output;
    // The whole file, at its own rate.
    EXPECT_NE(a.output.find("Sending 2.50 s"), std::string::npos) << a.output;
    EXPECT_NE(a.output.find("2 channels at 22050 Hz"), std::string::npos) << a.output;

    for (const char* file : { "send-recorded.wav", "send-plot.png", "return-track.wav", "return-plot.png" })
    {
        const std::string bytes = bytesOf(first + "/" + file);
        EXPECT_GT(bytes.size(), 1000u) << file;
        EXPECT_EQ(std::hash<std::string> {}(bytes), std::hash<std::string> {}(bytesOf(second + "/" + file))) << file;
    }
    std::filesystem::remove_all(first);
    std::filesystem::remove_all(second);
}

class InputDropout : public ::testing::TestWithParam<Direction>
{
};

TEST_P(InputDropout, FailsAndSaysWhy)
{
    const Direction& d = GetParam();
    const std::string out = outDir((std::string("dropout-") + d.name).c_str());
    const JobRun r =
        run(quoted(d.job) + " --fast --host-stall 200 --input " + quoted(musicFile()) + " --out " + quoted(out));
    EXPECT_EQ(r.exitStatus, 1) << r.output;
    EXPECT_NE(r.output.find("why: after settling, the FIFO ran dry"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("  FAIL"), std::string::npos) << r.output;
    keepPlot(out, d, "dropout");
    std::filesystem::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(Both, InputDropout,
                         ::testing::Values(Direction { "Send", VANTREL_SEND_JOB, "send-recorded.wav", 48000, "send-plot.png" },
                                           Direction { "Return", VANTREL_RETURN_JOB, "return-track.wav", 44100,
                                                       "return-plot.png" }),
                         [](const auto& p) { return std::string(p.param.name); });
