#include "bridge/MainDeviceBridge.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// One Send device I/O cycle on the default device's 24 interleaved channels, with 8 clients of
// 2 channels (device channels 0 to 15) and one of 16 channels (0 to 15 again, so it sums), each
// resampling 44100 to 48000. Each iteration first tops every FIFO up by moving its write position
// by hand, so only the cycle is timed. Beside it, a memcpy of the cycle's output bytes, and the
// cycle with {1, 8, 32} clients of {2, 16} channels, so the cost per client sample can be read
// off (client k routes to device channels from (2k) mod 24 on, wrapping below 24).
namespace
{
constexpr int kDeviceChannels = 24;

struct SendCycle
{
    explicit SendCycle (int cycleFrames)
        : frames (cycleFrames), output ((size_t) (kDeviceChannels * cycleFrames))
    {
        for (int i = 0; i < 8; ++i)
            addClient (2, 2 * i);

        addClient (16, 0);
        setUpOutput();
    }

    SendCycle (int cycleFrames, int numClients, int numChannels)
        : frames (cycleFrames), output ((size_t) (kDeviceChannels * cycleFrames))
    {
        for (int i = 0; i < numClients; ++i)
            addClient (numChannels, 2 * i);

        setUpOutput();
    }

    void setUpOutput()
    {
        list.mNumberBuffers = 1;
        list.mBuffers[0] = { (UInt32) kDeviceChannels, (UInt32) (output.size() * sizeof (float)), output.data() };
    }

    ~SendCycle()
    {
        for (auto& c : clients)
            bridge.remove (c.get());
    }

    void addClient (int numChannels, int firstDeviceChannel)
    {
        auto client = std::make_unique<BridgeClient>();
        auto& fifo = client->fifo;
        fifo.reset (numChannels);
        fifo.writerRate = 44100.0;
        fifo.readerRate = 48000.0;

        std::vector<const float*> none ((size_t) numChannels, nullptr);

        for (int b = 0; b < 4; ++b)
            fifo.push (none.data(), numChannels, 512); // sets the writer's block size

        for (size_t i = 0; i < fifo.data.size(); ++i)
            fifo.data[i] = 0.5f * (float) std::sin (0.01 * (double) i);

        for (int k = 0; k < numChannels; ++k)
            client->route[k] = (firstDeviceChannel + k) % kDeviceChannels;

        bridge.add (client.get());
        clients.push_back (std::move (client));
    }

    void topUp()
    {
        for (auto& c : clients)
            c->fifo.writePos.store (c->fifo.readPos.load() + 2 * frames + 256);
    }

    void run()
    {
        DeviceBridge::ioProc (0, nullptr, nullptr, nullptr, &list, nullptr, &bridge);
    }

    bool allFlowing() const
    {
        for (auto& c : clients)
            if (! c->fifo.flowing.load())
                return false;

        return true;
    }

    const int frames;
    MainDeviceBridge bridge;
    std::vector<std::unique_ptr<BridgeClient>> clients;
    std::vector<float> output;
    AudioBufferList list {};
};

void measure (benchmark::State& state, SendCycle& cycle)
{
    for (auto _ : state)
    {
        cycle.topUp();
        cycle.run();
        benchmark::DoNotOptimize (cycle.output.data());
        benchmark::ClobberMemory();
    }

    if (! cycle.allFlowing())
        state.SkipWithError ("a FIFO stopped flowing");

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) (cycle.output.size() * sizeof (float)));
}

void sendCycle (benchmark::State& state)
{
    SendCycle cycle ((int) state.range (0));
    measure (state, cycle);
}

// Samples pulled from the clients per cycle are counted as items, so items per second gives the
// cost per client sample.
void sendCycleClients (benchmark::State& state)
{
    const int frames = (int) state.range (0), clients = (int) state.range (1), channels = (int) state.range (2);
    SendCycle cycle (frames, clients, channels);
    measure (state, cycle);
    state.SetItemsProcessed ((int64_t) state.iterations() * frames * clients * channels);
}

// The same clients' pulls alone, into a scratch like the bridge's: what the cycle costs beyond
// them is its zeroing, its routing and its mix.
void measurePulls (benchmark::State& state, SendCycle& cycle)
{
    std::vector<float> scratch ((size_t) (16 * cycle.frames));
    float* outputs[16];
    for (int c = 0; c < 16; ++c)
        outputs[c] = scratch.data() + c * cycle.frames;

    for (auto _ : state)
    {
        cycle.topUp();
        for (auto& c : cycle.clients)
            c->fifo.pull (outputs, c->fifo.numChannels, cycle.frames);
        benchmark::DoNotOptimize (scratch.data());
        benchmark::ClobberMemory();
    }

    if (! cycle.allFlowing())
        state.SkipWithError ("a FIFO stopped flowing");
}

void pullsOnly (benchmark::State& state)
{
    const int frames = (int) state.range (0), clients = (int) state.range (1), channels = (int) state.range (2);
    SendCycle cycle (frames, clients, channels);
    measurePulls (state, cycle);
    state.SetItemsProcessed ((int64_t) state.iterations() * frames * clients * channels);
}

void sendCyclePulls (benchmark::State& state)
{
    SendCycle cycle ((int) state.range (0));
    measurePulls (state, cycle);
}

void clientShapes (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "frames", "clients", "channels" });
    for (int channels : { 2, 16 })
        for (int clients : { 1, 8, 32 })
            b->Args ({ 512, clients, channels });
}

// A page-aligned block of its own for each side of the copy.
struct PageBlock
{
    explicit PageBlock (size_t bytes)
        : data (static_cast<char*> (std::aligned_alloc (kPage, (bytes + kPage - 1) / kPage * kPage)))
    {
    }

    ~PageBlock() { std::free (data); }

    static constexpr size_t kPage = 4096;
    char* const data;
};

// The copy reference: the cycle's output bytes copied from one buffer to another that starts half
// a page further on modulo 4 KiB. Two vectors of this size allocated one after the other land 16
// bytes apart modulo 4 KiB, where the processor takes the copy's loads for hits on its own recent
// stores (4K aliasing): such a copy measured 2 to 20 times slower, and every ratio against it
// with it.
void memcpyOutput (benchmark::State& state)
{
    const auto bytes = (size_t) (kDeviceChannels * state.range (0)) * sizeof (float);
    const PageBlock fromBlock (bytes), toBlock (bytes + PageBlock::kPage / 2);
    auto* from = reinterpret_cast<float*> (fromBlock.data);
    auto* to = reinterpret_cast<float*> (toBlock.data + PageBlock::kPage / 2);
    std::fill_n (from, bytes / sizeof (float), 0.25f);

    for (auto _ : state)
    {
        std::memcpy (to, from, bytes);
        benchmark::DoNotOptimize (to);
        benchmark::ClobberMemory();
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bytes);
}
} // namespace

BENCHMARK (sendCycle)->Arg (512)->Arg (2048);
BENCHMARK (sendCyclePulls)->Arg (512)->Arg (2048);
BENCHMARK (memcpyOutput)->Arg (512)->Arg (2048);
BENCHMARK (sendCycleClients)->Apply (clientShapes);
BENCHMARK (pullsOnly)->Apply (clientShapes);

int main (int argc, char** argv)
{
    // The bridge starts a timer, which needs a message manager.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
