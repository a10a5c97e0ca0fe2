// The run's picture: a dropout in what was received must show as a gap in the received lane
// where the sent lane has sound. Probed on the written PNG, which is kept as an artefact.
#include "JobPlot.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

// How many pixels of a lane's column are drawn in the colour.
int colouredPixels(const juce::Image& image, juce::Rectangle<int> lane, double fraction, uint32_t argb)
{
    const int x = lane.getX() + int(fraction * lane.getWidth());
    int n = 0;
    for (int y = lane.getY(); y < lane.getBottom(); ++y)
        n += image.getPixelAt(x, y).getARGB() == argb ? 1 : 0;
    return n;
}

} // namespace

TEST(JobPlot, AGapInWhatWasReceivedShowsInItsLaneOnly)
{
    constexpr double kRate = 48000.0;
    const SignalSource sent = SignalSource::testSignal(2, kRate, 2.0);
    WavData received;
    received.sampleRate = kRate;
    received.channels = 2;
    received.samples.assign(size_t(2.0 * kRate) * 2, 0.0f);
    for (int64_t f = 0; f < int64_t(2.0 * kRate); ++f)
        if (f < int64_t(0.8 * kRate) || f >= int64_t(1.2 * kRate)) // 0.4 s lost in the middle
            for (int c = 0; c < 2; ++c)
                received.samples[size_t(f * 2 + c)] = sent.at(c, f);

    // Kept next to the test binary as an artefact.
    const std::string path = (std::filesystem::current_path() / "job-plot-gap.png").string();
    std::vector<LiveRow> rows(3);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        rows[i].seconds = 0.5 * double(i);
        rows[i].fillFrames = 900;
        rows[i].fillRate = kRate;
        rows[i].trimPpm = 10.0 * double(i);
    }
    std::string error;
    ASSERT_TRUE(writeJobPlot(path, { "test", &sent, &received, rows }, error)) << error;

    const juce::Image image = juce::ImageFileFormat::loadFrom(juce::File(path));
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), kPlotWidth);
    EXPECT_EQ(image.getHeight(), kPlotHeight);

    // Both lanes run over 2 s (and 2 % more): 1.0 s lies at 49 % of the width.
    const auto sentLane = plotLane(false);
    const auto receivedLane = plotLane(true);
    EXPECT_GT(colouredPixels(image, sentLane, 0.49, kPlotSent), 20);
    EXPECT_EQ(colouredPixels(image, receivedLane, 0.49, kPlotReceived), 0);
    EXPECT_GT(colouredPixels(image, receivedLane, 0.2, kPlotReceived), 20);
    EXPECT_GT(colouredPixels(image, receivedLane, 0.8, kPlotReceived), 20);
}
