/*
 * Measures DriftFifo push, and pull at 44100 to 48000, against a per-channel memcpy over 512 or
 * 2048 frames and 2 or 16 channels. Planar supplies random non-interleaved buffers as arrays of
 * channel pointers, the form that push and pull take. Before each timed call the opposite position
 * is stored by hand, so the ring never runs dry or fills.
 */
#include "bridge/DriftFifo.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

// Each benchmark takes {frames, channels}. The FIFO ones keep the ring at a steady fill by moving
// the other side's position by hand, so only push or pull itself is timed; the memcpy ones move
// the same number of output bytes between the same kind of buffers.
namespace
{
// Owns one vector of random samples in [-1, 1) per channel, plus a pointer to each vector. The
// fixed seed gives every run the same samples.
struct Planar
{
    Planar (int channels, int frames)
        : data ((size_t) channels, std::vector<float> ((size_t) frames)), ptrs ((size_t) channels)
    {
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        for (size_t c = 0; c < data.size(); ++c)
        {
            for (auto& s : data[c])
                s = dist (rng);
            ptrs[c] = data[c].data();
        }
    }

    std::vector<std::vector<float>> data;
    std::vector<float*> ptrs;
};

void pull (benchmark::State& state)
{
    const int frames = (int) state.range (0), channels = (int) state.range (1);
    DriftFifo fifo;
    fifo.reset (channels);
    fifo.writerRate = 44100.0;
    fifo.readerRate = 48000.0;
    Planar in (channels, frames), out (channels, frames);
    // Four pushes run before timing starts, and the ring's contents are then overwritten with
    // random values, so pull reads data that is not constant.
    for (int i = 0; i < 4; ++i)
        fifo.push (in.ptrs.data(), channels, frames);
    std::mt19937 rng (2);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (auto& s : fifo.data)
        s = dist (rng);
    // At 512 frames the level is 1280, while one pull takes about 512 × 44100 / 48000 ≈ 470 writer
    // frames.
    const int64_t level = 2 * frames + 256; // above what one pull takes, below an overrun

    for (auto _ : state)
    {
        // writePos is restored from readPos on every iteration, so the fill stays at level however
        // much the last pull consumed.
        fifo.writePos.store (fifo.readPos.load() + level);
        fifo.pull (out.ptrs.data(), channels, frames);
        benchmark::DoNotOptimize (out.ptrs[0][frames - 1]);
        benchmark::ClobberMemory();
    }
    // Checked once after the loop: if flowing was cleared at any point, the whole result is marked
    // as an error.
    if (! fifo.flowing)
        state.SkipWithError ("the FIFO stopped flowing");
    state.SetBytesProcessed ((int64_t) state.iterations() * frames * channels * (int64_t) sizeof (float));
}

void push (benchmark::State& state)
{
    const int frames = (int) state.range (0), channels = (int) state.range (1);
    DriftFifo fifo;
    fifo.reset (channels);
    Planar in (channels, frames);

    for (auto _ : state)
    {
        // Setting readPos equal to writePos leaves the ring empty as the writer sees it, so each
        // push finds the whole ring free.
        fifo.readPos.store (fifo.writePos.load());
        fifo.push (in.ptrs.data(), channels, frames);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * frames * channels * (int64_t) sizeof (float));
}

void copyPlanar (benchmark::State& state)
{
    const int frames = (int) state.range (0), channels = (int) state.range (1);
    Planar in (channels, frames), out (channels, frames);

    for (auto _ : state)
    {
        for (int c = 0; c < channels; ++c)
            std::memcpy (out.ptrs[(size_t) c], in.ptrs[(size_t) c], sizeof (float) * (size_t) frames);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * frames * channels * (int64_t) sizeof (float));
}

void shapes (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "frames", "channels" });
    for (int frames : { 512, 2048 })
        for (int channels : { 2, 16 })
            b->Args ({ frames, channels });
}
} // namespace

// copyPlanar is registered twice under two names, so each FIFO result has a same-shaped reference
// next to it.
BENCHMARK (pull)->Name ("DriftFifo/pull_44100_to_48000")->Apply (shapes);
BENCHMARK (copyPlanar)->Name ("DriftFifo/memcpy_for_pull")->Apply (shapes);
BENCHMARK (push)->Name ("DriftFifo/push")->Apply (shapes);
BENCHMARK (copyPlanar)->Name ("DriftFifo/memcpy_for_push")->Apply (shapes);
