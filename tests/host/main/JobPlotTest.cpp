// The run's picture, probed on the written PNG (kept next to the test binary as an artefact): a
// 20 s run with a 200 ms dropout at 10 s and a 5 ms underrun at 15 s, the FIFO trimming +5 ppm.
// Every panel must place a moment at the same column, mark the short event whatever the zoom,
// scale the small trim against at least ±50 ppm, break the trim line where it is unknown and
// label its reference lines.
#include "JobPlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <unistd.h>
#include <memory>

namespace
{

constexpr double kRate = 48000.0;
constexpr double kSentAt = 1.0;      // job time of the signal's first frame
constexpr double kReceivedAt = 1.05; // and of its first received frame
constexpr double kDropAt = 10.0;     // the dropout, on the job's clock
constexpr double kDropSeconds = 0.2;
constexpr double kUnderrunAt = 15.0;
constexpr double kEnd = 22.0;
constexpr int kFill = 900;

struct Plot
{
    SignalSource sent = SignalSource::testSignal(2, kRate, 20.0);
    WavData received;
    juce::Image image;

    Plot()
    {
        received.sampleRate = kRate;
        received.channels = 2;
        received.samples.assign(size_t(sent.frames()) * 2, 0.0f);
        const auto dropFirst = int64_t((kDropAt - kReceivedAt) * kRate);
        const auto dropEnd = dropFirst + int64_t(kDropSeconds * kRate);
        for (int64_t f = 0; f < sent.frames(); ++f)
            if (f < dropFirst || f >= dropEnd)
                for (int c = 0; c < 2; ++c)
                    received.samples[size_t(f * 2 + c)] = sent.at(c, f);

        PlotInput in;
        in.title = "test";
        in.sent = &sent;
        in.sentTimes = FrameTimes::from(0, kSentAt, kRate);
        in.received = &received;
        in.receivedTimes = FrameTimes::from(0, kReceivedAt, kRate);
        in.fillRate = kRate;
        in.endSeconds = kEnd;
        // A cycle every 512 frames; the reader consumes 5 ppm more than its clock, and runs dry
        // (holding nothing, consuming nothing) for the dropout.
        double position = 0;
        int64_t stretch = 0;
        bool wasFlowing = false;
        for (int64_t k = 0; k * 512 < int64_t(20.5 * kRate); ++k)
        {
            FifoCycle c;
            c.seconds = kSentAt + double(k * 512) / kRate;
            c.clockFrames = k * 512;
            c.flowing = c.seconds < kDropAt || c.seconds >= kDropAt + kDropSeconds;
            position += c.flowing ? 512.0 * (1.0 + 5e-6) : 0.0;
            c.position = position;
            c.fill = c.flowing ? kFill : 0;
            if (c.flowing && ! wasFlowing)
                stretch = k;
            c.stretch = stretch;
            wasFlowing = c.flowing;
            in.fifo.push_back(c);
        }
        // As a host stall leaves them: the reader's skip a moment before, then the silence
        // inserted and the audio missing, both from the same frame.
        in.events = { { RunEvent::Kind::skip, kDropAt - 0.03, 0.0 },
                      { RunEvent::Kind::gap, kDropAt, kDropSeconds },
                      { RunEvent::Kind::missing, kDropAt, kDropSeconds },
                      { RunEvent::Kind::underrun, kUnderrunAt, 0.005 } };

        // One file per test process: ctest runs these tests side by side in one folder, and a
        // plot read back while another process rewrites it is half drawn.
        const std::string name = "job-plot-run-" + std::to_string(::getpid()) + ".png";
        const std::string path = (std::filesystem::current_path() / name).string();
        std::string error;
        EXPECT_TRUE(writeJobPlot(path, in, error)) << error;
        image = juce::ImageFileFormat::loadFrom(juce::File(path));
    }

    // The column of a moment, from the documented axis: the job's clock from startSeconds (0) to
    // endSeconds across the panels' common width.
    static int columnOf(double seconds)
    {
        const auto lane = plotLane(false);
        return lane.getX() + int(seconds / kEnd * lane.getWidth());
    }

    // Whether a pixel shows this colour, drawn at least partly over the dark background (edges
    // of lines and letters are blended with it): the colour's hue, bright and saturated enough.
    static bool shows(juce::Colour pixel, uint32_t argb)
    {
        const float hueOff = std::abs(pixel.getHue() - juce::Colour(argb).getHue());
        return std::min(hueOff, 1.0f - hueOff) < 0.04f && pixel.getSaturation() > 0.3f && pixel.getBrightness() > 0.4f;
    }

    // The rows of a column, within an area, that show this colour.
    std::vector<int> rowsIn(juce::Rectangle<int> area, int x, uint32_t argb) const
    {
        std::vector<int> rows;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (shows(image.getPixelAt(x, y), argb))
                rows.push_back(y);
        return rows;
    }

    int pixelsIn(juce::Rectangle<int> area, uint32_t argb) const
    {
        int n = 0;
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += int(rowsIn(area, x, argb).size());
        return n;
    }

    // The first column from `from` on where the lane shows its colour.
    int firstColumn(juce::Rectangle<int> area, uint32_t argb) const
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! rowsIn(area, x, argb).empty())
                return x;
        return -1;
    }
};

// One plot for all the probes, let go before the framework's shutdown checks run.
class JobPlot : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { shared = std::make_unique<Plot>(); }
    static void TearDownTestSuite()
    {
        shared.reset();
        juce::DeletedAtShutdown::deleteAll(); // the glyph caches the text filled
    }
    static const Plot& plot() { return *shared; }

private:
    static inline std::unique_ptr<Plot> shared;
};

} // namespace

TEST_F(JobPlot, EveryPanelPlacesAMomentAtTheSameColumn)
{
    const Plot& p = plot();
    ASSERT_TRUE(p.image.isValid());
    EXPECT_EQ(p.image.getWidth(), kPlotWidth);
    EXPECT_EQ(p.image.getHeight(), kPlotHeight);
    const auto sentLane = plotLane(false), receivedLane = plotLane(true), panel = plotPanel();
    EXPECT_EQ(sentLane.getX(), panel.getX());
    EXPECT_EQ(sentLane.getWidth(), panel.getWidth());
    EXPECT_EQ(receivedLane.getX(), panel.getX());

    // Each lane begins where its first frame passed on the job's clock.
    EXPECT_NEAR(p.firstColumn(sentLane, kPlotSent), Plot::columnOf(kSentAt), 1);
    EXPECT_NEAR(p.firstColumn(receivedLane, kPlotReceived), Plot::columnOf(kReceivedAt), 1);

    // Mid-dropout: the received lane is empty where the sent one sounds and the FIFO's fill lies
    // on the panel's floor; a second before, the fill stands at its level.
    const int drop = Plot::columnOf(kDropAt + kDropSeconds / 2);
    EXPECT_GT(p.rowsIn(sentLane, drop, kPlotSent).size(), 20u);
    EXPECT_TRUE(p.rowsIn(receivedLane, drop, kPlotReceived).empty());
    EXPECT_GT(p.rowsIn(receivedLane, drop - 8, kPlotReceived).size(), 20u);
    const auto floor = p.rowsIn(panel, drop, kPlotFill);
    ASSERT_FALSE(floor.empty());
    EXPECT_GE(floor.front(), panel.getBottom() - 3);
    const auto level = p.rowsIn(panel, Plot::columnOf(kDropAt - 1.0), kPlotFill);
    ASSERT_FALSE(level.empty());
    EXPECT_LT(level.back(), panel.getCentreY());
}

TEST_F(JobPlot, AShortUnderrunInALongRunIsMarkedWithItsLength)
{
    const Plot& p = plot();
    const uint32_t red = plotEventColour(RunEvent::Kind::underrun);
    const auto strip = plotMarkers();
    const int at = Plot::columnOf(kUnderrunAt);
    // 5 ms is a quarter of a column here: the marker is there all the same, and nowhere else.
    EXPECT_FALSE(p.rowsIn(strip, at, red).empty());
    EXPECT_EQ(p.pixelsIn(strip.withRight(at - 30), red), 0);
    // Its length, "5.0 ms", beside it.
    EXPECT_GT(p.pixelsIn({ at + 6, strip.getY(), 40, strip.getHeight() }, red), 5);
    // And the dropout's marker, at its own time (the missing piece's, drawn over the gap's).
    EXPECT_FALSE(p.rowsIn(strip, Plot::columnOf(kDropAt), plotEventColour(RunEvent::Kind::missing)).empty());
}

// Events at one moment: each keeps its marker, a moment without a length gets no label (not
// "0.0 ms"), and the lengths of a gap and a missing piece from one frame stand in rows of their
// own instead of one over the other.
TEST_F(JobPlot, EventsAtOneMomentKeepTheirLabelsApart)
{
    const Plot& p = plot();
    const auto strip = plotMarkers();
    const uint32_t magenta = plotEventColour(RunEvent::Kind::skip);
    const uint32_t blue = plotEventColour(RunEvent::Kind::gap);
    const uint32_t yellow = plotEventColour(RunEvent::Kind::missing);
    const int at = Plot::columnOf(kDropAt);

    EXPECT_FALSE(p.rowsIn(strip, Plot::columnOf(kDropAt - 0.03), magenta).empty());
    EXPECT_EQ(p.pixelsIn({ at + 6, strip.getY(), 60, strip.getHeight() }, magenta), 0);

    const juce::Rectangle<int> rows[] = { { at + 6, strip.getY(), 60, 10 }, { at + 6, strip.getY() + 10, 60, 10 } };
    int blueRows = 0, yellowRows = 0;
    for (const auto& row : rows)
    {
        const int b = p.pixelsIn(row, blue), y = p.pixelsIn(row, yellow);
        EXPECT_FALSE(b > 0 && y > 0) << "row at y " << row.getY() << ": " << b << " blue, " << y << " yellow";
        blueRows += b > 5;
        yellowRows += y > 5;
    }
    EXPECT_EQ(blueRows, 1);
    EXPECT_EQ(yellowRows, 1);
}

TEST_F(JobPlot, ASmallTrimStaysSmallAndBreaksWhereItIsUnknown)
{
    const Plot& p = plot();
    const auto panel = plotPanel();
    // +5 ppm on a scale of ±50: a tenth of the half height above the centre line.
    const auto rows = p.rowsIn(panel, Plot::columnOf(5.0), kPlotTrim);
    ASSERT_FALSE(rows.empty());
    const double expected = panel.getCentreY() - 0.1 * panel.getHeight() / 2.0;
    EXPECT_NEAR(rows.front(), expected, 3.0);
    // No trim while the FIFO ran dry: no line drawn across the dropout.
    EXPECT_TRUE(p.rowsIn(panel, Plot::columnOf(kDropAt + kDropSeconds / 2), kPlotTrim).empty());
}

TEST_F(JobPlot, ReferenceLinesAreLabelled)
{
    const Plot& p = plot();
    const auto panel = plotPanel();
    const int right = panel.getRight() + 4;
    // "+50 ppm" at the top, "0 ppm" at the centre line, "-50 ppm" at the bottom; "0 ms" on the left.
    EXPECT_GT(p.pixelsIn({ right, panel.getY(), 70, 16 }, kPlotTrim), 5);
    EXPECT_GT(p.pixelsIn({ right, panel.getCentreY() - 8, 70, 16 }, kPlotTrim), 5);
    EXPECT_GT(p.pixelsIn({ right, panel.getBottom() - 16, 70, 16 }, kPlotTrim), 5);
    EXPECT_GT(p.pixelsIn({ panel.getX() - 60, panel.getBottom() - 16, 56, 16 }, kPlotFill), 5);
}
