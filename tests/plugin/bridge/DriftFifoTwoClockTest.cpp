#include "DriftFifoTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>

// Two independent clocks on the virtual clock: a writer whose real rate is off its nominal one
// (or simply another rate), and a reader at its own rate and block size. Over ten simulated
// minutes the fill must settle near the target, and once it has the reader must never run dry or
// jump.
struct TwoClockCase
{
    const char* name;
    double writerNominal, writerPpm;
    int writerBlock;
    double readerRate;
    int readerBlock;
    // A writer 1000 ppm slow outruns the proportional term long before the integral has learnt
    // the drift, so it runs dry a number of times while settling; once settled, never.
    bool dryWhileSettling = false;
};

void PrintTo (const TwoClockCase& c, std::ostream* os) { *os << c.name; }

class DriftFifoTwoClocks : public ::testing::TestWithParam<TwoClockCase>
{
};

TEST_P (DriftFifoTwoClocks, SettleNearTheTargetAndStayThere)
{
    const auto& p = GetParam();
    const double writerActual = p.writerNominal * (1.0 + p.writerPpm * 1e-6);
    const uint64_t t0 = 1'000'000'000'000ull;
    const double seconds = 600.0;
    // Within this many frames of the target the fill counts as settled; the last five minutes
    // show how closely it is then held.
    const double band = 16.0;
    const double holdFrom = 300.0;

    VirtualClockScope clock (t0);
    DriftFifo fifo;
    fifo.reset (1);
    fifo.writerRate = p.writerNominal;
    fifo.readerRate = p.readerRate;
    PlanarBuffer in (1, p.writerBlock), out (1, p.readerBlock);

    auto tickOf = [&] (int64_t k, int block, double rate) {
        return t0 + (uint64_t) std::llround ((double) k * block * 1e9 / rate);
    };
    auto pushTick = [&] (int64_t k) { return tickOf (k, p.writerBlock, writerActual); };
    auto pullTick = [&] (int64_t k) { return tickOf (k, p.readerBlock, p.readerRate); };

    const double ratio = p.writerNominal / p.readerRate;
    const double mostTaken = p.readerBlock * ratio * 1.002 + 3.0;
    int64_t pushes = 0, pulls = 0;
    double started = -1.0, lastOutside = 0.0;
    std::vector<double> errors, times;
    std::vector<bool> faults; // underrun or jump, per pull after the start
    errors.reserve (70000);

    for (;;)
    {
        const uint64_t nextPush = pushTick (pushes), nextPull = pullTick (pulls);
        if (nextPush <= nextPull)
        {
            VirtualClock_AdvanceTo (nextPush);
            fifo.push (in.in(), 1, p.writerBlock);
            ++pushes;
            continue;
        }

        const double now = (double) (nextPull - t0) / 1e9;
        if (now > seconds)
            break;
        VirtualClock_AdvanceTo (nextPull);
        const int64_t before = fifo.readPos;
        fifo.pull (out.out(), 1, p.readerBlock);
        ++pulls;

        if (started < 0.0)
        {
            if (fifo.running)
                started = now;
            continue;
        }

        const double error = fifo.fillEstimate - targetFill (fifo);
        errors.push_back (error);
        times.push_back (now);
        faults.push_back (! fifo.flowing || (double) (fifo.readPos - before) > mostTaken);
        if (std::abs (error) > band)
            lastOutside = now;
    }

    ASSERT_GE (started, 0.0);
    const double settled = std::max (lastOutside, started);
    ASSERT_LT (settled, holdFrom) << "the fill did not settle";

    double peak = 0.0;
    size_t faultsAfterSettling = 0, faultsTotal = 0;
    for (size_t i = 0; i < errors.size(); ++i)
    {
        faultsTotal += faults[i] ? 1 : 0;
        faultsAfterSettling += (faults[i] && times[i] > settled) ? 1 : 0;
        if (times[i] > holdFrom)
            peak = std::max (peak, std::abs (errors[i]));
    }
    EXPECT_EQ (faultsAfterSettling, 0u);
    if (! p.dryWhileSettling)
    {
        EXPECT_EQ (faultsTotal, 0u) << "not even while settling";
    }
    EXPECT_EQ (fifo.extraMargin, 0);

    std::printf ("[ two clocks ] %-18s settled (within %.0f frames) %5.1f s after the start; "
                 "peak fill error over the last 5 min %.2f frames; trim %+.4f ppm; "
                 "blocks dry or jumping while settling %zu\n",
                 p.name, band, settled - started, peak, trimOf (fifo) * 1e6, faultsTotal);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, DriftFifoTwoClocks,
    ::testing::Values (TwoClockCase { "writer +100 ppm", 48000, 100, 512, 48000, 480 },
                       TwoClockCase { "writer -100 ppm", 48000, -100, 512, 48000, 480 },
                       TwoClockCase { "writer +1000 ppm", 48000, 1000, 512, 48000, 480 },
                       TwoClockCase { "writer -300 ppm", 48000, -300, 512, 48000, 480 },
                       TwoClockCase { "writer -1000 ppm", 48000, -1000, 512, 48000, 480, true },
                       TwoClockCase { "44100 to 48000", 44100, 0, 512, 48000, 480 }),
    [] (const auto& param) { return std::string ("Case") + std::to_string (param.index); });
