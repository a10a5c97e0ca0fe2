// processBlock of the Send flavour against a memcpy of the same host block. Nothing drains the
// FIFO here, so the loop hands the consumed frames back after each block (one atomic store), to
// keep every push writing its frames rather than finding the ring full.

#include "plugin_host/HeadlessInstance.h"
#include "processor/VantrelProcessor.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
void fill (juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.5f * std::sin (0.01f * (float) (i + 97 * c)));
}

void processBlock (benchmark::State& state)
{
    const int channels = (int) state.range (0);
    const int samples = (int) state.range (1);

    HeadlessInstance instance;
    instance.setChannelCount (channels);
    instance.setStreamSampleRate (48000.0);
    instance.setMaximumFramesPerSlice (samples);
    instance.initialize();

    auto& processor = dynamic_cast<VantrelProcessor&> (instance.getProcessor());
    auto& fifo = processor.client.fifo;
    juce::AudioBuffer<float> buffer (channels, samples);
    fill (buffer);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        fifo.readPos.store (fifo.writePos.load());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * channels * samples * (int64_t) sizeof (float));
}

void memcpyBlock (benchmark::State& state)
{
    const int channels = (int) state.range (0);
    const int samples = (int) state.range (1);
    juce::AudioBuffer<float> source (channels, samples), dest (channels, samples);
    fill (source);

    for (auto _ : state)
    {
        for (int c = 0; c < channels; ++c)
            std::memcpy (dest.getWritePointer (c), source.getReadPointer (c), sizeof (float) * (size_t) samples);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * channels * samples * (int64_t) sizeof (float));
}

void shapes (benchmark::internal::Benchmark* b)
{
    for (int channels : { 2, 16 })
        for (int samples : { 128, 1024 })
            b->Args ({ channels, samples });
}
} // namespace

BENCHMARK (processBlock)->Apply (shapes);
BENCHMARK (memcpyBlock)->Apply (shapes);

int main (int argc, char** argv)
{
    // The processor's parameter state and the bridges run timers, which need a message manager.
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
