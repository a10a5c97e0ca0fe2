/*
 * Renders one direction's run into a fixed-size ARGB image and writes it as PNG, and pairs that
 * with the received WAV. writeJobPlot fills the background, then draws the title with its legend,
 * the sent and received lanes, and the fill and trim panel. It draws the event markers last. Every
 * drawing step maps time to columns through one Axis built from startSeconds and endSeconds.
 * plotMarkers, plotLane and plotPanel derive each area from the constants here, each placed below
 * the one before it, so changing one height moves everything under it. writeJobFiles attempts both
 * files even when the first one fails.
 */
#include "JobPlot.h"

#include "SignalAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{

constexpr uint32_t kBack = 0xff1b1c22;
constexpr uint32_t kPanel = 0xff26272f;
constexpr uint32_t kText = 0xffe6e6ea;
constexpr uint32_t kDim = 0xff8a8b96;
constexpr int kMargin = 16;
constexpr int kTop = 10;
constexpr int kTitleHeight = 26;
constexpr int kMarkersHeight = 30;
constexpr int kLaneHeight = 150;
constexpr int kLaneGap = 6;
constexpr int kTimeLabelsHeight = 18;
constexpr int kPanelTitleHeight = 22;
constexpr int kAxisLabelWidth = 60;
constexpr int kRightLabelWidth = 80;
constexpr int kAxisX = kMargin + kAxisLabelWidth;
// With the constants above, the axis starts at column 76 and is 1200 - 76 - 16 - 80 = 1028 columns
// wide, leaving 60 columns on the left for the fill scale and 80 on the right for the trim scale.
constexpr int kAxisWidth = kPlotWidth - kAxisX - kMargin - kRightLabelWidth;
// The trim's scale reaches at least this far each way, so that a few ppm stay a few ppm.
constexpr double kTrimScaleFloorPpm = 50.0;

// Fonts from one folder, whatever the machine's font configuration holds, unless the caller's
// environment names one already.
void useFontFolder()
{
    // The last argument 0 makes setenv keep a value the environment already holds; writeJobPlot
    // calls this before it creates any font.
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

// The job's time axis across the panels' columns.
struct Axis
{
    // writeJobPlot always widens t1 to at least t0 + 0.001, so the divisions below never divide by
    // zero.
    double t0 = 0, t1 = 1;

    // secondsAt and xOf are inverses. For example, with t0 = 0 and t1 = 3, column 76 + 514 gives
    // 1.5 s, and xOf(1.5) gives 590 again.
    double secondsAt(double x) const { return t0 + (x - kAxisX) / kAxisWidth * (t1 - t0); }
    float xOf(double seconds) const { return float(kAxisX + (seconds - t0) / (t1 - t0) * kAxisWidth); }
};

juce::String lengthText(double seconds)
{
    // Below one second the text is milliseconds with one decimal (0.0123 gives "12.3 ms");
    // otherwise it is seconds with three decimals.
    return seconds < 1.0 ? juce::String::formatted("%.1f ms", seconds * 1e3) : juce::String::formatted("%.3f s", seconds);
}

const char* kindName(RunEvent::Kind kind)
{
    switch (kind)
    {
        case RunEvent::Kind::underrun: return "underrun";
        case RunEvent::Kind::skip: return "skip";
        case RunEvent::Kind::gap: return "gap";
        case RunEvent::Kind::missing: return "missing";
    }
    return "";
}

// Where an event lies across the columns: from its start for its length, at least two columns.
juce::Range<float> eventColumns(const RunEvent& e, const Axis& axis)
{
    const float x0 = axis.xOf(e.seconds);
    // The end is pushed to at least two columns past the start so that a short event stays
    // visible. For example, a 1 ms gap on a 3 s axis covers about 0.34 of a column and is widened
    // to 2.
    return { x0, std::max(x0 + 2.0f, axis.xOf(e.seconds + e.lengthSeconds)) };
}

// Each event as a band over a panel's background, under what the panel draws.
void drawEventBands(juce::Graphics& g, juce::Rectangle<int> area, const RunEvents& events, const Axis& axis)
{
    // The clip keeps bands inside this area, and restoring the state keeps the clip from limiting
    // anything drawn afterwards.
    g.saveState();
    g.reduceClipRegion(area);
    for (const RunEvent& e : events)
    {
        const auto columns = eventColumns(e, axis);
        // The band is translucent and is drawn before the waveform or lines of its area, so those
        // stay visible on top of it.
        g.setColour(colour(plotEventColour(e.kind)).withAlpha(0.35f));
        g.fillRect(juce::Rectangle<float>(columns.getStart(), float(area.getY()), columns.getLength(),
                                          float(area.getHeight())));
    }
    g.restoreState();
}

// Each event in the marker strip: a triangle at its start and, when it has a length (a gap, a
// piece missing), that length beside it; an underrun or a skip is a moment and has none. A label
// takes the first of the strip's rows where it does not overlap the row's last label. One that
// finds no free row is left out rather than drawn over another: the result lists every event.
void drawEventMarkers(juce::Graphics& g, const RunEvents& events, const Axis& axis)
{
    const auto strip = plotMarkers();
    constexpr int kRows = 2;
    // Both rows start free, so the first label always takes row 0.
    int rowEnd[kRows] = { std::numeric_limits<int>::min(), std::numeric_limits<int>::min() };
    for (const RunEvent& e : events)
    {
        const uint32_t argb = plotEventColour(e.kind);
        const float x0 = eventColumns(e, axis).getStart();
        juce::Path triangle;
        const float tip = float(strip.getBottom());
        // The triangle is 10 columns wide and 9 rows high, and it points down with its tip on the
        // strip's bottom edge, just above the sent lane.
        triangle.addTriangle(x0 - 5.0f, tip - 9.0f, x0 + 5.0f, tip - 9.0f, x0, tip);
        g.setColour(colour(argb));
        g.fillPath(triangle);

        if (e.lengthSeconds <= 0.0)
            continue;
        const juce::String label = lengthText(e.lengthSeconds);
        // The width is the text's width in the 11-point font plus 4 columns, which is the room a
        // later label in the same row must clear.
        const int width = juce::Font(11.0f).getStringWidth(label) + 4;
        int row = 0;
        // Example: row 0's last label ends at column 300 and the next event starts at 290, so its
        // label would start at 296. That overlaps, so the label goes to row 1. If row 1 is also
        // taken, the label is dropped.
        while (row < kRows && rowEnd[row] > int(x0) + 6)
            ++row;
        if (row == kRows)
            continue;
        // The rows are 10 rows apart and start at the strip's top, and each label begins 6 columns
        // right of its triangle's tip.
        const juce::Rectangle<int> area(int(x0) + 6, strip.getY() + row * 10, width, 11);
        rowEnd[row] = area.getRight();
        text(g, label, area, argb, 11.0f);
    }
}

// One lane: the min and max over all channels of the frames that fall in each pixel column,
// each frame placed by `times`; frames outside 0 .. frames - 1 are not drawn.
template <typename SampleAt>
void drawLane(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& label, uint32_t argb,
              const FrameTimes& times, int64_t frames, int channels, const Axis& axis, const RunEvents& events,
              const SampleAt& sampleAt)
{
    g.setColour(colour(kPanel));
    g.fillRect(area);
    drawEventBands(g, area, events, axis);
    const float mid = float(area.getCentreY());
    const float half = float(area.getHeight()) * 0.5f - 4.0f;
    g.setColour(colour(kDim).withAlpha(0.5f));
    g.drawHorizontalLine(int(mid), float(area.getX()), float(area.getRight()));
    g.setColour(colour(argb));
    for (int x = area.getX(); x < area.getRight(); ++x)
    {
        // A column's frames are those placed between its left and right edges on the clock,
        // clamped to the frames that exist. Where from ≥ to, the loop adds nothing and the column
        // is skipped.
        const int64_t from = std::max<int64_t>(0, times.frameAt(axis.secondsAt(x)));
        const int64_t to = std::min(frames, times.frameAt(axis.secondsAt(x + 1)));
        // Starting both at zero makes each bar reach the centre line even when all of its samples
        // lie on one side.
        float low = 0.0f, high = 0.0f;
        for (int64_t f = from; f < to; ++f)
            for (int c = 0; c < channels; ++c)
            {
                const float v = sampleAt(c, f);
                low = std::min(low, v);
                high = std::max(high, v);
            }
        if (low == 0.0f && high == 0.0f)
            continue; // silence, or nothing at this time, stays a gap on the lane's dim centre line
        // Samples are clamped to ±1 so that clipping audio stays inside the lane. Screen y grows
        // downward, hence the minus. With a lane 150 high, half is 71, so a peak of 0.5 sits 35.5
        // rows above the centre.
        const float top = mid - std::clamp(high, -1.0f, 1.0f) * half;
        const float bottom = mid - std::clamp(low, -1.0f, 1.0f) * half;
        // The bar is at least one row tall, so a column of constant nonzero value still shows.
        g.drawVerticalLine(x, top, std::max(bottom, top + 1.0f));
    }
    // The label goes on last so that the waveform does not cover it.
    text(g, label, area.reduced(8, 4).removeFromTop(18), kText, 14.0f);
}

// A line through every cycle's value that `valueAt` knows, broken where it does not.
template <typename ValueAt>
void drawCycles(juce::Graphics& g, juce::Rectangle<int> area, const std::vector<FifoCycle>& cycles,
                const Axis& axis, double v0, double v1, uint32_t argb, const ValueAt& valueAt)
{
    juce::Path path;
    bool drawing = false;
    for (size_t i = 0; i < cycles.size(); ++i)
    {
        const std::optional<double> v = valueAt(i);
        if (! v)
        {
            // A cycle without a value ends the current sub-path, so no line bridges across the
            // unknown cycles; the next known value starts a new sub-path.
            drawing = false;
            continue;
        }
        const juce::Point<float> p(axis.xOf(cycles[i].seconds),
                                   float(area.getBottom() - (std::clamp(*v, v0, v1) - v0) / (v1 - v0) * area.getHeight()));
        if (drawing)
            path.lineTo(p);
        else
            path.startNewSubPath(p);
        drawing = true;
    }
    g.setColour(colour(argb));
    g.saveState();
    // The clip keeps the 1.5-wide stroke and clamped segments from bleeding outside the panel.
    g.reduceClipRegion(area);
    g.strokePath(path, juce::PathStrokeType(1.5f));
    g.restoreState();
}

void drawTimeLabels(juce::Graphics& g, int y, const Axis& axis)
{
    for (int i = 0; i <= 4; ++i)
    {
        // Five labels at 0, ¼, ½, ¾ and all of the span, each centred in an 80-wide box. Using
        // kAxisWidth - 1 puts the last one on the axis's last column. A 0 to 3 s axis reads 0.00,
        // 0.75, 1.50, 2.25 and 3.00 s.
        const int x = kAxisX + i * (kAxisWidth - 1) / 4;
        text(g, juce::String::formatted("%.2f s", axis.t0 + (axis.t1 - axis.t0) * i / 4), { x - 40, y, 80, 16 }, kDim,
             12.0f, juce::Justification::centred);
    }
}

} // namespace

uint32_t plotEventColour(RunEvent::Kind kind)
{
    switch (kind)
    {
        case RunEvent::Kind::underrun: return 0xffe5484d;
        case RunEvent::Kind::skip: return 0xffd16bd6;
        case RunEvent::Kind::gap: return 0xff4aa3ff;
        case RunEvent::Kind::missing: return 0xfff2e05a;
    }
    return kText;
}

juce::Rectangle<int> plotMarkers()
{
    // The strip lies under the title row, from row 36 for 30 rows.
    return { kAxisX, kTop + kTitleHeight, kAxisWidth, kMarkersHeight };
}

juce::Rectangle<int> plotLane(bool received)
{
    // The sent lane spans rows 66 to 216. The received lane is moved down by 156, to rows 222 to
    // 372.
    const auto first = juce::Rectangle<int>(kAxisX, plotMarkers().getBottom(), kAxisWidth, kLaneHeight);
    return received ? first.translated(0, kLaneHeight + kLaneGap) : first;
}

juce::Rectangle<int> plotPanel()
{
    const int top = plotLane(true).getBottom() + kTimeLabelsHeight + kPanelTitleHeight;
    // The top is 372 + 18 + 22 = 412, leaving room for the time labels and the panel's title. The
    // height is 640 - 10 - 18 - 412 = 200, which leaves the last 28 rows for the panel's time
    // labels and the bottom margin.
    return { kAxisX, top, kAxisWidth, kPlotHeight - kTop - kTimeLabelsHeight - top };
}

bool writeJobPlot(const std::string& path, const PlotInput& in, std::string& error)
{
    // Both pointers are required. The other fields may be empty: no events, no cycles, or a
    // fillRate of zero.
    if (in.sent == nullptr || in.received == nullptr)
    {
        error = "nothing to plot";
        return false;
    }
    useFontFolder();
    // The image starts cleared. Drawing into a software image keeps the result independent of any
    // graphics hardware.
    juce::Image image(juce::Image::ARGB, kPlotWidth, kPlotHeight, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        g.fillAll(colour(kBack));
        const auto titleRow = juce::Rectangle<int>(kMargin, kTop, kPlotWidth - 2 * kMargin, kTitleHeight);
        text(g, in.title, titleRow, kText, 18.0f);
        // The markers' legend, right in the title row.
        auto legend = titleRow;
        // Each kind takes 62 columns for its name and then 14 for its swatch, both taken from the
        // right. Read left to right, the legend shows underrun, skip, gap and missing.
        for (const auto kind : { RunEvent::Kind::missing, RunEvent::Kind::gap, RunEvent::Kind::skip,
                                 RunEvent::Kind::underrun })
        {
            text(g, kindName(kind), legend.removeFromRight(62), plotEventColour(kind), 12.0f);
            g.setColour(colour(plotEventColour(kind)));
            g.fillRect(legend.removeFromRight(14).withSizeKeepingCentre(8, 8));
        }

        const Axis axis { in.startSeconds, std::max(in.endSeconds, in.startSeconds + 0.001) };
        const SignalSource& sent = *in.sent;
        const WavData& received = *in.received;
        const SoundingSpan span = soundingSpan(received);
        // The span runs from the first sounding frame to the last. Clamping the first frame to 0
        // and the difference to 0 keeps a silent signal at 0 s rather than negative. For example,
        // frames 100 to 44199 at 44100 Hz give 1.000 s.
        const double sentSeconds =
            double(std::max<int64_t>(0, sent.lastSounding() + 1 - std::max<int64_t>(0, sent.firstSounding())))
            / sent.rate();
        const double receivedSeconds = span.sounded() ? double(span.frames()) / received.sampleRate : 0.0;
        drawLane(g, plotLane(false),
                 juce::String::formatted("sent: %.3f s of sound at %.0f Hz", sentSeconds, sent.rate()), kPlotSent,
                 in.sentTimes, sent.frames(), sent.channels(), axis, in.events,
                 [&](int c, int64_t f) { return sent.at(c, f); });
        drawLane(g, plotLane(true),
                 juce::String::formatted("received: %.3f s of sound at %.0f Hz", receivedSeconds,
                                         received.sampleRate),
                 kPlotReceived, in.receivedTimes, received.frames(), received.channels, axis,
                 in.events, [&](int c, int64_t f) {
                     // The received samples are interleaved, so channel c of frame f sits at f *
                     // channels + c.
                     return received.samples[size_t(f) * size_t(received.channels) + size_t(c)];
                 });
        drawTimeLabels(g, plotLane(true).getBottom() + 2, axis);

        const auto panel = plotPanel();
        text(g, "FIFO fill at every reader cycle (ms, green, left scale) and rate trim (ppm, amber, right scale), "
                "on the job's clock",
             panel.withY(panel.getY() - kPanelTitleHeight).withHeight(kPanelTitleHeight), kText, 14.0f);
        g.setColour(colour(kPanel));
        g.fillRect(panel);
        drawEventBands(g, panel, in.events, axis);

        const auto fillMs = [&](size_t i) -> std::optional<double> {
            // Without a known rate, every cycle has no value and the fill line is not drawn. With
            // a rate, 2205 frames at 44100 Hz gives 50 ms.
            if (in.fillRate <= 0)
                return std::nullopt;
            return 1e3 * double(in.fifo[i].fill) / in.fillRate;
        };
        const auto trimPpm = [&](size_t i) { return trimPpmAt(in.fifo, i); };
        // The fill scale starts at 1 ms and the trim scale at ±50 ppm. Each grows to 110 % of its
        // largest value so that the peak stays below the panel's top, so a peak trim of 80 ppm
        // gives ±88.
        double fillTop = 1.0, trimSpan = kTrimScaleFloorPpm;
        for (size_t i = 0; i < in.fifo.size(); ++i)
        {
            fillTop = std::max(fillTop, fillMs(i).value_or(0.0) * 1.1);
            trimSpan = std::max(trimSpan, std::abs(trimPpm(i).value_or(0.0)) * 1.1);
        }
        // The trim's zero, the one line across the panel.
        g.setColour(colour(kDim));
        // The trim's scale is symmetric, so its zero is the panel's centre, while the fill's zero
        // is the panel's bottom edge.
        g.drawHorizontalLine(panel.getCentreY(), float(panel.getX()), float(panel.getRight()));
        drawCycles(g, panel, in.fifo, axis, 0.0, fillTop, kPlotFill, fillMs);
        drawCycles(g, panel, in.fifo, axis, -trimSpan, trimSpan, kPlotTrim, trimPpm);

        // The fill's labels sit in the 60-column space left of the panel, right-justified to end 4
        // columns before it.
        const int left = panel.getX() - kAxisLabelWidth;
        text(g, juce::String::formatted("%.1f ms", fillTop), { left, panel.getY(), 56, 16 }, kPlotFill, 12.0f,
             juce::Justification::centredRight);
        text(g, "0 ms", { left, panel.getBottom() - 16, 56, 16 }, kPlotFill, 12.0f,
             juce::Justification::centredRight);
        const int right = panel.getRight() + 4;
        text(g, juce::String::formatted("%+.0f ppm", trimSpan), { right, panel.getY(), 76, 16 }, kPlotTrim, 12.0f);
        text(g, "0 ppm", { right, panel.getCentreY() - 8, 76, 16 }, kPlotTrim, 12.0f);
        text(g, juce::String::formatted("%+.0f ppm", -trimSpan), { right, panel.getBottom() - 16, 76, 16 },
             kPlotTrim, 12.0f);
        drawTimeLabels(g, panel.getBottom() + 2, axis);

        // The markers go on last, so their triangles and labels lie over everything else.
        drawEventMarkers(g, in.events, axis);
    }

    // A relative path is resolved against the working directory.
    const juce::File file(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.data(), int(path.size()))));
    // The old file is deleted first because a FileOutputStream on an existing file writes at its
    // end instead of replacing it.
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
    // Checking the status after the flush catches write errors that appear only when buffered
    // bytes reach the file.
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
    // Each file is attempted on its own, so a failed WAV still leaves a plot. The error string is
    // shared, and each call that fails sets it before it is printed.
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
