#include "JobPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{

constexpr uint32_t kBack = 0xff1b1c22;
constexpr uint32_t kPanel = 0xff26272f;
constexpr uint32_t kText = 0xffe6e6ea;
constexpr uint32_t kDim = 0xff8a8b96;
constexpr uint32_t kSent = kPlotSent;
constexpr uint32_t kReceived = kPlotReceived;
constexpr int kMargin = 16;
constexpr int kTop = 10;
constexpr int kTitleHeight = 26;
constexpr int kLanesHeight = 360;
constexpr int kAxisLabelWidth = 60;
constexpr int kLaneGap = 6;
constexpr int kTimeLabelsHeight = 26;
constexpr uint32_t kFill = 0xff4cc38a;
constexpr uint32_t kTrim = 0xffe8a838;

// Fonts from one folder, whatever the machine's font configuration holds, unless the caller's
// environment names one already.
void useFontFolder()
{
    setenv("JUCE_FONT_PATH", "/usr/share/fonts/truetype/dejavu", 0);
}

juce::Colour colour(uint32_t argb)
{
    return juce::Colour(argb);
}

void text(juce::Graphics& g, const juce::String& s, juce::Rectangle<int> area, uint32_t argb, float height,
          juce::Justification justification = juce::Justification::centredLeft)
{
    g.setColour(colour(argb));
    g.setFont(juce::Font(height));
    g.drawText(s, area, justification, false);
}

// One lane: the min and max over all channels of the frames that fall in each pixel column, on
// a time axis of `axisSeconds` from the signal's first sound.
template <typename SampleAt>
void drawLane(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& label, uint32_t argb,
              int64_t firstFrame, int64_t endFrame, double rate, int channels, double axisSeconds,
              const SampleAt& sampleAt)
{
    g.setColour(colour(kPanel));
    g.fillRect(area);
    const float mid = float(area.getCentreY());
    const float half = float(area.getHeight()) * 0.5f - 4.0f;
    g.setColour(colour(kDim).withAlpha(0.5f));
    g.drawHorizontalLine(int(mid), float(area.getX()), float(area.getRight()));
    g.setColour(colour(argb));
    const int width = area.getWidth();
    for (int x = 0; x < width; ++x)
    {
        const auto from = firstFrame + int64_t(double(x) / width * axisSeconds * rate);
        const auto to = std::min(endFrame, firstFrame + int64_t(double(x + 1) / width * axisSeconds * rate));
        if (from >= to)
            continue;
        float low = 0.0f, high = 0.0f;
        for (int64_t f = from; f < to; ++f)
            for (int c = 0; c < channels; ++c)
            {
                const float v = sampleAt(c, f);
                low = std::min(low, v);
                high = std::max(high, v);
            }
        if (low == 0.0f && high == 0.0f)
            continue; // silence stays a gap on the lane's dim centre line
        const float top = mid - std::clamp(high, -1.0f, 1.0f) * half;
        const float bottom = mid - std::clamp(low, -1.0f, 1.0f) * half;
        g.drawVerticalLine(area.getX() + x, top, std::max(bottom, top + 1.0f));
    }
    text(g, label, area.reduced(8, 4).removeFromTop(18), kText, 14.0f);
}

// A polyline through (seconds, value) points scaled into area.
void drawSeries(juce::Graphics& g, juce::Rectangle<int> area, const std::vector<juce::Point<double>>& points,
                double t0, double t1, double v0, double v1, uint32_t argb)
{
    if (points.empty() || t1 <= t0 || v1 <= v0)
        return;
    const auto at = [&](juce::Point<double> p) {
        return juce::Point<float>(float(area.getX() + (p.x - t0) / (t1 - t0) * area.getWidth()),
                                  float(area.getBottom() - (p.y - v0) / (v1 - v0) * area.getHeight()));
    };
    juce::Path path;
    path.startNewSubPath(at(points.front()));
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(at(points[i]));
    g.setColour(colour(argb));
    g.strokePath(path, juce::PathStrokeType(2.0f));
    for (const auto& p : points)
        g.fillEllipse(juce::Rectangle<float>(4.0f, 4.0f).withCentre(at(p)));
}

} // namespace

juce::Rectangle<int> plotLane(bool received)
{
    const int laneHeight = (kLanesHeight - kTimeLabelsHeight) / 2;
    const auto first = juce::Rectangle<int>(kMargin + kAxisLabelWidth, kTop + kTitleHeight,
                                            kPlotWidth - 2 * kMargin - kAxisLabelWidth, laneHeight);
    return received ? first.translated(0, laneHeight + kLaneGap) : first;
}

bool writeJobPlot(const std::string& path, const PlotInput& in, std::string& error)
{
    if (in.sent == nullptr || in.received == nullptr)
    {
        error = "nothing to plot";
        return false;
    }
    useFontFolder();
    juce::Image image(juce::Image::ARGB, kPlotWidth, kPlotHeight, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        g.fillAll(colour(kBack));
        auto bounds = image.getBounds().reduced(kMargin, kTop);
        text(g, in.title, bounds.removeFromTop(kTitleHeight), kText, 18.0f);

        const SignalSource& sent = *in.sent;
        const WavData& received = *in.received;
        const int64_t sentFirst = std::max<int64_t>(0, sent.firstSounding());
        const int64_t sentEnd = sent.lastSounding() + 1;
        const SoundingSpan span = soundingSpan(received);
        const int64_t receivedFirst = std::max<int64_t>(0, span.first);
        const int64_t receivedEnd = received.frames();
        const double sentSeconds = double(std::max<int64_t>(0, sentEnd - sentFirst)) / sent.rate();
        const double receivedSeconds =
            double(std::max<int64_t>(0, span.last + 1 - receivedFirst)) / received.sampleRate;
        const double axis = std::max({ sentSeconds, receivedSeconds, 0.001 }) * 1.02;

        const auto lanes = bounds.removeFromTop(kLanesHeight).withTrimmedLeft(kAxisLabelWidth);
        const auto sentLane = plotLane(false);
        const auto receivedLane = plotLane(true);
        auto laneArea = lanes.withTop(receivedLane.getBottom());
        drawLane(g, sentLane,
                 juce::String::formatted("sent: %.3f s at %.0f Hz, from its first sound", sentSeconds, sent.rate()),
                 kSent, sentFirst, std::max(sentFirst, sentEnd), sent.rate(), sent.channels(), axis,
                 [&](int c, int64_t f) { return sent.at(c, f); });
        drawLane(g, receivedLane,
                 juce::String::formatted("received: %.3f s at %.0f Hz, from its first sound", receivedSeconds,
                                         received.sampleRate),
                 kReceived, receivedFirst, span.sounded() ? receivedEnd : receivedFirst, received.sampleRate,
                 received.channels, axis, [&](int c, int64_t f) {
                     return received.samples[size_t(f) * size_t(received.channels) + size_t(c)];
                 });
        laneArea.removeFromTop(2);
        for (int i = 0; i <= 4; ++i)
        {
            const int x = laneArea.getX() + i * (laneArea.getWidth() - 1) / 4;
            text(g, juce::String::formatted("%.2f s", axis * i / 4), { x - 40, laneArea.getY(), 80, 16 }, kDim, 12.0f,
                 juce::Justification::centred);
        }

        bounds.removeFromTop(14);
        auto panel = bounds.withTrimmedLeft(kAxisLabelWidth).withTrimmedRight(80);
        text(g, "FIFO fill (ms, green, left) and rate trim (ppm, amber, right) over the job's time",
             panel.removeFromTop(20), kText, 14.0f);
        panel.removeFromBottom(16); // the time labels
        g.setColour(colour(kPanel));
        g.fillRect(panel);

        std::vector<juce::Point<double>> fill, trim;
        double t0 = 0.0, t1 = 1.0, fillTop = 1.0, trimSpan = 10.0;
        if (! in.rows.empty())
        {
            t0 = in.rows.front().seconds;
            t1 = std::max(t0 + 0.001, in.rows.back().seconds);
        }
        for (const LiveRow& r : in.rows)
        {
            const double ms = r.fillRate > 0 ? 1e3 * double(r.fillFrames) / r.fillRate : 0.0;
            fill.emplace_back(r.seconds, ms);
            fillTop = std::max(fillTop, ms);
            if (r.trimPpm)
            {
                trim.emplace_back(r.seconds, *r.trimPpm);
                trimSpan = std::max(trimSpan, std::abs(*r.trimPpm));
            }
        }
        fillTop *= 1.1;
        trimSpan *= 1.1;
        g.setColour(colour(kDim).withAlpha(0.5f));
        g.drawHorizontalLine(panel.getCentreY(), float(panel.getX()), float(panel.getRight()));
        drawSeries(g, panel, fill, t0, t1, 0.0, fillTop, kFill);
        drawSeries(g, panel, trim, t0, t1, -trimSpan, trimSpan, kTrim);
        text(g, juce::String::formatted("%.0f ms", fillTop), { panel.getX() - 60, panel.getY(), 56, 16 }, kFill, 12.0f,
             juce::Justification::centredRight);
        text(g, "0 ms", { panel.getX() - 60, panel.getBottom() - 16, 56, 16 }, kFill, 12.0f,
             juce::Justification::centredRight);
        text(g, juce::String::formatted("%+.0f ppm", trimSpan), { panel.getRight() + 4, panel.getY(), 76, 16 }, kTrim,
             12.0f);
        text(g, juce::String::formatted("%+.0f ppm", -trimSpan),
             { panel.getRight() + 4, panel.getBottom() - 16, 76, 16 }, kTrim, 12.0f);
        text(g, juce::String::formatted("%.1f s", t0), { panel.getX(), panel.getBottom() + 2, 80, 14 }, kDim, 12.0f);
        text(g, juce::String::formatted("%.1f s", t1), { panel.getRight() - 80, panel.getBottom() + 2, 80, 14 }, kDim,
             12.0f, juce::Justification::centredRight);
    }

    const juce::File file(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str())));
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (! out.openedOk())
    {
        error = out.getStatus().getErrorMessage().toStdString();
        return false;
    }
    juce::PNGImageFormat png;
    if (! png.writeImageToStream(image, out))
    {
        error = "the PNG encoder failed";
        return false;
    }
    out.flush();
    if (! out.getStatus().wasOk())
    {
        error = out.getStatus().getErrorMessage().toStdString();
        return false;
    }
    return true;
}

bool writeJobFiles(const std::string& wavPath, const WavData& received, const std::string& plotPath,
                   const PlotInput& plot, std::vector<std::string>& written)
{
    bool ok = true;
    std::string error;
    if (writeWav(wavPath, received, error))
        written.push_back(wavPath);
    else
    {
        ok = false;
        std::printf("cannot write \"%s\": %s\n", wavPath.c_str(), error.c_str());
    }
    if (writeJobPlot(plotPath, plot, error))
        written.push_back(plotPath);
    else
    {
        ok = false;
        std::printf("cannot write \"%s\": %s\n", plotPath.c_str(), error.c_str());
    }
    return ok;
}
