// --fast runs on the virtual clock alone. Several runs of the same command, side by side while
// every core is kept busy, must write the same bytes: the device's rate changes, the server's
// notifications and the bridge's ticks happen at virtual times that no thread's scheduling can
// move. And the window picture at the end shows the meters as a user would see them then: fallen
// during the half second of silence that ends the run.
#include "JobRun.h"
#include "WavFile.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

std::string quoted(const std::string& s)
{
    return "'" + s + "'";
}

std::filesystem::path scratchDir(const std::string& name)
{
    const auto dir =
        std::filesystem::temp_directory_path() / ("vantrel-fast-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string bytesOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One spinning thread per core for as long as it lives.
class BusyCores
{
public:
    BusyCores()
    {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            spinners.emplace_back([this] {
                while (! stop.load(std::memory_order_relaxed))
                {
                }
            });
    }
    ~BusyCores()
    {
        stop.store(true);
        for (auto& t : spinners)
            t.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> stop { false };
    std::vector<std::thread> spinners;
};

// 1 s of tones at 22050 Hz, mono, so that each job resamples it to the rate it plays at.
std::filesystem::path toneFile(const std::filesystem::path& dir)
{
    WavData w;
    w.sampleRate = 22050.0;
    w.channels = 1;
    for (int i = 0; i < 22050; ++i)
    {
        const double t = i / 22050.0;
        w.samples.push_back(float(0.3 * std::sin(6.283185307179586 * (i < 11025 ? 440.0 : 660.0) * t)
                                  + 0.1 * std::sin(6.283185307179586 * 110.0 * t)));
    }
    const auto path = dir / "tones.wav";
    std::string error;
    EXPECT_TRUE(writeWav(path.string(), w, error)) << error;
    return path;
}

struct Command
{
    const char* name;
    const char* job;
    std::string arguments;
    std::vector<const char*> files;
};

// The pixels of the window's meters that are lit, in any of a meter's three colours.
int litMeterPixels(const std::filesystem::path& picture)
{
    const juce::Image image = juce::ImageFileFormat::loadFrom(juce::File(picture.string()));
    EXPECT_TRUE(image.isValid()) << picture;
    int lit = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const uint32_t argb = image.getPixelAt(x, y).getARGB();
            lit += argb == 0xff3ad07a || argb == 0xfff0b03a || argb == 0xffe5534b ? 1 : 0;
        }
    return lit;
}

} // namespace

TEST(FastRuns, GiveTheSameBytesSideBySideOnABusyMachine)
{
    const auto dir = scratchDir("load");
    const std::string tones = quoted(toneFile(dir).string());
    // The device runs at another rate than the host, so the bridge and the other client change
    // it while the job brings the device up.
    const std::vector<Command> commands {
        { "send", VANTREL_SEND_JOB, " --fast --duration 1 --host-rate 48000 --device-rate 96000",
          { "send-recorded.wav", "send-plot.png" } },
        { "return-file", VANTREL_RETURN_JOB, " --fast --input " + tones + " --host-rate 48000 --device-rate 96000",
          { "return-track.wav", "return-plot.png" } },
    };
    constexpr int kRunsEach = 4;
    const auto outOf = [&](size_t c, int k) { return dir / (std::string(commands[c].name) + "-" + std::to_string(k)); };

    std::vector<JobRun> runs(commands.size() * kRunsEach);
    {
        const BusyCores busy;
        std::vector<std::thread> jobs;
        for (size_t c = 0; c < commands.size(); ++c)
            for (int k = 0; k < kRunsEach; ++k)
                jobs.emplace_back([&, c, k] {
                    runs[c * kRunsEach + size_t(k)] =
                        run(quoted(commands[c].job) + commands[c].arguments + " --out " + quoted(outOf(c, k).string()));
                });
        for (auto& t : jobs)
            t.join();
    }

    for (size_t c = 0; c < commands.size(); ++c)
    {
        const JobRun* each = &runs[c * kRunsEach];
        for (int k = 0; k < kRunsEach; ++k)
            ASSERT_EQ(each[k].exitStatus, 0) << each[k].output;
        for (const char* file : commands[c].files)
        {
            const std::string first = bytesOf(outOf(c, 0) / file);
            EXPECT_GT(first.size(), 1000u) << commands[c].name << " " << file;
            for (int k = 1; k < kRunsEach; ++k)
                EXPECT_TRUE(bytesOf(outOf(c, k) / file) == first)
                    << commands[c].name << " run " << k << ": " << file << " differs from run 0\n"
                    << each[0].output << "\n---\n"
                    << each[k].output;
        }
    }
    std::filesystem::remove_all(dir);
}

// The run ends with half a second of silence: by then the meters have fallen well below where
// they stood while the signal played, as they would on screen.
TEST(FastRuns, TheEndPictureShowsTheMetersFallen)
{
    const auto dir = scratchDir("meters");
    for (const std::string direction : { "send", "return" })
    {
        const auto out = dir / direction;
        const JobRun r = run(quoted(direction == "send" ? VANTREL_SEND_JOB : VANTREL_RETURN_JOB)
                             + " --fast --duration 1 --out " + quoted(out.string()));
        ASSERT_EQ(r.exitStatus, 0) << r.output;
        const int flowing = litMeterPixels(out / (direction + "-window-flowing.png"));
        const int end = litMeterPixels(out / (direction + "-window-end.png"));
        EXPECT_GT(flowing, 2000) << direction;
        // About 13 dB lower on a meter that spans 60 dB: a fifth of its height gone.
        EXPECT_LT(end, flowing * 85 / 100) << direction << ": " << end << " lit pixels at the end, " << flowing
                                           << " while audio flowed";
    }
    std::filesystem::remove_all(dir);
}
