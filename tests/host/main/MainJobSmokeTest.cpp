// The main job as a user runs it, on the virtual clock and for a few simulated seconds: each
// direction job must carry the test signal through its instance and device with a small duration
// error and no break, and write its WAV file; the front must run all of it.
#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace
{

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

struct Direction
{
    const char* name;
    const char* job;
    const char* wav;
    int wavRate; // the received side's rate
};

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

    SF_INFO info {};
    SNDFILE* file = sf_open((out + "/" + d.wav).c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << r.output;
    sf_close(file);
    EXPECT_EQ(info.samplerate, d.wavRate);
    EXPECT_EQ(info.channels, 2);
    EXPECT_GT(info.frames, 3 * d.wavRate); // the signal and the silence around it
    std::filesystem::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(Both, DirectionJob,
                         ::testing::Values(Direction { "Send", VANTREL_SEND_JOB, "send-recorded.wav", 48000 },
                                           Direction { "Return", VANTREL_RETURN_JOB, "return-track.wav", 44100 }),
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
