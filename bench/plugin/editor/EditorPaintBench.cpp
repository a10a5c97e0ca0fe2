// One paint of the plug-in window, as the 15 Hz tick asks for it: 16 columns with meters, hold
// lines and clip marks, both status lines, and the three child controls, drawn by the software
// renderer into an image of the window's size. The counters put the time against the tick period
// (66.7 ms) and as the share of one core that an open window costs at 15 Hz.

#include "editor/VantrelEditor.h"
#include "plugin_host/HeadlessInstance.h"
#include "plugin_host/WindowPicture.h"
#include "processor/VantrelProcessor.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace
{
void paintWindow (benchmark::State& state)
{
    HeadlessInstance instance;
    instance.setChannelCount (16);
    instance.setStreamSampleRate (48000.0);
    instance.setMaximumFramesPerSlice (512);
    instance.initialize();
    auto& editor = dynamic_cast<VantrelEditor&> (*instance.openEditor());

    editor.statusText = juce::String::fromUTF8 ("Sending to \"Vantrel Send (drums)\"  channels 1\xe2\x80\x93" "16");
    editor.statusDetail = "Device at 48.0 kHz";
    editor.statusColour = VantrelUI::kGreen;
    for (int k = 0; k < VantrelEditor::kNumMeters; ++k)
    {
        editor.meterLevel[(size_t) k] = 0.05f + 0.06f * (float) k;
        editor.meterHold[(size_t) k] = 0.1f + 0.06f * (float) k;
        editor.meterClip[(size_t) k] = k % 5 == 0;
    }
    editor.hoverColumn = 3;

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());

    // Thread CPU time: the machine may be busy with other work, which wall time would count.
    const auto cpuSeconds = [] {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
    };
    const double start = cpuSeconds();
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (250, 200));
    }
    const double perPaint = (cpuSeconds() - start) / (double) juce::jmax ((benchmark::IterationCount) 1, state.iterations());
    state.counters["cpu_ms_per_paint"] = perPaint * 1e3;
    state.counters["pct_of_tick_period"] = perPaint / (1.0 / 15.0) * 100.0;
    state.counters["pct_of_core_at_15Hz"] = perPaint * 15.0 * 100.0;
}
} // namespace

BENCHMARK (paintWindow)->Unit (benchmark::kMillisecond)->MinTime (2.0);

int main (int argc, char** argv)
{
    WindowPicture::useFontFolder();
    const juce::ScopedJuceInitialiser_GUI initialiser;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
