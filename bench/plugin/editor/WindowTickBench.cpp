// What one open window costs the message thread: a tick (status, configuration box, name
// field, 24 meters) followed by a paint of the whole window into an off-screen image, on a
// 16-channel track with audio flowing and every meter moving. The counter core_share is the
// time per tick and paint times the 15 Hz tick rate: the share of one core the window takes
// (aim: below 0.01).

#include "editor/VantrelEditor.h"
#include "processor/VantrelProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
enum Part
{
    tickOnly = 1,
    paintOnly = 2,
    both = 3
};

void window (benchmark::State& state)
{
    const auto part = (int) state.range (0);

    VantrelProcessor processor;
    processor.numTrackChannels.store (16);
    auto bridge = processor.activeBridge.load();
    bridge->status.store (BridgeStatus::running);
    processor.client.fifo.flowing.store (true);

    VantrelEditor editor (processor);
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    int iteration = 0;
    for (auto _ : state)
    {
        for (int k = 0; k < 16; ++k)
            processor.peaks[k].store (0.5f + 0.5f * std::sin (0.1f * (float) (iteration + 7 * k)));
        ++iteration;

        if ((part & tickOnly) != 0)
            editor.timerCallback();
        if ((part & paintOnly) != 0)
        {
            juce::Graphics g (image);
            editor.paintEntireComponent (g, false);
        }
        benchmark::ClobberMemory();
    }

    state.counters["core_share"] = benchmark::Counter ((double) state.iterations() / 15.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// 3: a tick and a paint, the figure that counts; 1 and 2 show the two parts apart.
BENCHMARK (window)->Arg (both)->Arg (tickOnly)->Arg (paintOnly)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
