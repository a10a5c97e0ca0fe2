#include "BridgeTestSupport.h"
#include "OutputBuffers.h"

#include "bridge/DriftFifoKernels.h"
#include "bridge/MainDeviceBridge.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

// The Send cycle's vector mix against the plain loop it replaces: every slot of every client, in
// order, adds its FIFO channel into its device channel one sample at a time. Each client has a
// twin FIFO fed the same random audio; on the frozen clock the twins deliver the same samples,
// so the cycle's output must match the plain loop over the twins' pulls bit for bit. The samples
// span several orders of magnitude, so a sum taken in another order would round differently.
// Run at every build of the loops this processor has.
namespace
{
using Level = DriftFifoKernels::Level;

struct Twin
{
    std::unique_ptr<BridgeClient> client = std::make_unique<BridgeClient>();
    std::unique_ptr<DriftFifo> fifo = std::make_unique<DriftFifo>();
    DriftFifo& reference = *fifo;
};

class SendIoProcMix : public BridgeTest, public ::testing::WithParamInterface<Level>
{
protected:
    void TearDown() override
    {
        DriftFifoKernels::limitLevel (Level::avx512);
        BridgeTest::TearDown();
    }

    void addClient (int numChannels, const std::vector<std::pair<int32_t, int32_t>>& slots)
    {
        auto& twin = twins.emplace_back();
        for (DriftFifo* f : { &twin.client->fifo, &twin.reference })
        {
            f->reset (numChannels);
            f->writerRate = 44100.0;
            f->readerRate = 48000.0;
        }

        for (size_t k = 0; k < slots.size(); ++k)
        {
            twin.client->route[k] = slots[k].first;
            twin.client->source[k] = slots[k].second;
        }
        bridge.add (twin.client.get());
    }

    // Tops every twin up to the same fill with the same random audio, keeping it below the
    // FIFO's overrun limit and above what a 5000-frame cycle takes.
    void feed()
    {
        std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
        for (auto& twin : twins)
        {
            const int nc = twin.reference.numChannels;
            std::vector<std::vector<float>> audio ((size_t) nc, std::vector<float> (1024));
            std::vector<const float*> in;
            for (auto& a : audio)
                in.push_back (a.data());

            while (twin.reference.writePos - twin.reference.readPos < 8000)
            {
                for (auto& a : audio)
                    for (auto& s : a)
                        s = sample (rng) * scales[rng() % std::size (scales)];
                twin.client->fifo.push (in.data(), nc, 1024);
                twin.reference.push (in.data(), nc, 1024);
            }
        }
    }

    // Slots with random routes and sources, off and out-of-range ones included, and many of
    // them landing on the same few device channels.
    std::vector<std::pair<int32_t, int32_t>> randomSlots (int numChannels)
    {
        std::vector<std::pair<int32_t, int32_t>> slots;
        for (int k = 0; k < numChannels; ++k)
        {
            const auto r = rng() % 10;
            const int32_t route = r == 0 ? -1 : r == 1 ? 24 + (int32_t) (rng() % 3) : r < 5 ? (int32_t) (rng() % 3)
                                                                                          : (int32_t) (rng() % 24);
            const auto s = rng() % 10;
            const int32_t source = s == 0 ? -1 : s == 1 ? numChannels : (int32_t) (rng() % (uint32_t) numChannels);
            slots.emplace_back (route, source);
        }
        return slots;
    }

    static std::vector<std::pair<int32_t, int32_t>> straight (int numChannels, int firstRoute)
    {
        std::vector<std::pair<int32_t, int32_t>> slots;
        for (int k = 0; k < numChannels; ++k)
            slots.emplace_back (firstRoute + k, k);
        return slots;
    }

    // The plain cycle over the twins, into out (already zeroed).
    void plainCycle (OutputBuffers& out, int frames)
    {
        auto* list = out.list();
        for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
            if (out.buffer ((int) b).mData != nullptr)
                std::memset (out.buffer ((int) b).mData, 0, out.buffer ((int) b).mDataByteSize);

        std::vector<std::vector<float>> scratch (24, std::vector<float> (2048));
        std::vector<float*> channels;
        for (auto& s : scratch)
            channels.push_back (s.data());

        for (int offset = 0; offset < frames; offset += 2048)
        {
            const int len = std::min (frames - offset, 2048);
            for (auto& twin : twins)
            {
                const int nc = twin.reference.numChannels;
                twin.reference.pull (channels.data(), nc, len);

                for (int k = 0; k < nc; ++k)
                {
                    auto dst = (uint32_t) twin.client->route[k].load();
                    const auto src = (uint32_t) twin.client->source[k].load();
                    if (dst >= 24 || src >= (uint32_t) nc)
                        continue;

                    UInt32 b = 0;
                    while (b < list->mNumberBuffers && dst >= out.buffer ((int) b).mNumberChannels)
                        dst -= out.buffer ((int) b++).mNumberChannels;
                    if (b == list->mNumberBuffers || out.buffer ((int) b).mData == nullptr)
                        continue;

                    const auto& buffer = out.buffer ((int) b);
                    const int bufferFrames = (int) (buffer.mDataByteSize / (4 * buffer.mNumberChannels));
                    auto* samples = static_cast<float*> (buffer.mData);
                    for (int i = 0; i < len && offset + i < bufferFrames; ++i)
                        samples[(size_t) (offset + i) * buffer.mNumberChannels + dst] += scratch[src][(size_t) i];
                }
            }
        }
    }

    static constexpr float scales[] = { 1.0f, 1e-3f, 1e3f, 1e6f, 1e-6f };
    std::mt19937 rng { 17 };
    MainDeviceBridge bridge;
    std::vector<Twin> twins;
};

TEST_P (SendIoProcMix, MatchesThePlainSlotLoopBitForBit)
{
    if (GetParam() > DriftFifoKernels::widestSupported())
        GTEST_SKIP() << "this processor cannot run that build";
    DriftFifoKernels::limitLevel (GetParam());

    // Adjacent stereo pairs (low and high channels), stereo pairs apart, a lone channel, whole
    // sixteen-channel blocks at two offsets, and random routings that skip, switch off and pile
    // up on channels 0 to 2.
    addClient (2, straight (2, 0));
    addClient (16, straight (16, 0));
    addClient (2, straight (2, 16));
    addClient (16, straight (16, 8));
    addClient (2, { { 3, 0 }, { 9, 1 } });
    addClient (1, { { 23, 0 } });
    addClient (5, randomSlots (5));
    addClient (16, randomSlots (16));
    addClient (16, randomSlots (16));
    addClient (2, { { 1, 1 }, { 1, 0 } });

    // Buffer layouts: the default device's one buffer, two halves, one narrower than the routes,
    // uneven ones (groups of channels cut by a buffer's end), and one with no data.
    const std::vector<std::vector<UInt32>> layouts = { { 24 }, { 12, 12 }, { 8 }, { 10, 3, 11 }, { 5, 19 }, { 4, 20 } };

    // Start every FIFO draining, at the largest pull the cycles below make.
    feed();
    {
        OutputBuffers fast ({ 24 }, 2048), plain ({ 24 }, 2048);
        DeviceBridge::ioProc (0, nullptr, nullptr, nullptr, fast.list(), nullptr, &bridge);
        plainCycle (plain, 2048);
    }

    for (const int frames : { 5000, 333, 16, 2048, 7 })
    {
        for (size_t l = 0; l < layouts.size(); ++l)
        {
            SCOPED_TRACE (testing::Message() << frames << " frames, layout " << l);
            feed();
            OutputBuffers fast (layouts[l], frames), plain (layouts[l], frames);
            if (l == layouts.size() - 1)
                fast.buffer (0).mData = plain.buffer (0).mData = nullptr;
            if (l == 3) // the last buffer shorter than the cycle
                fast.buffer (2).mDataByteSize = plain.buffer (2).mDataByteSize = (UInt32) (4 * 11 * (frames / 2));

            ASSERT_EQ (DeviceBridge::ioProc (0, nullptr, nullptr, nullptr, fast.list(), nullptr, &bridge), 0);
            plainCycle (plain, frames);

            for (size_t b = 0; b < layouts[l].size(); ++b)
                ASSERT_EQ (std::memcmp (fast.data[b].data(), plain.data[b].data(), 4 * fast.data[b].size()), 0)
                    << "buffer " << b;
        }
    }

    for (auto& twin : twins)
    {
        EXPECT_TRUE (twin.client->fifo.flowing.load());
        bridge.remove (twin.client.get());
    }
}

std::string buildName (const ::testing::TestParamInfo<Level>& level)
{
    switch (level.param)
    {
        case Level::baseline: return "Baseline";
        case Level::avx2: return "Avx2";
        case Level::avx512: return "Avx512";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P (Builds, SendIoProcMix, ::testing::Values (Level::baseline, Level::avx2, Level::avx512),
                          buildName);
} // namespace
