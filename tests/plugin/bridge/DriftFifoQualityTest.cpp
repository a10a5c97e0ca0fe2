#include "DriftFifoTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace
{
// Least-squares fit of a sine of angular frequency w (radians per sample) plus an offset; returns
// the residual power, and the power of the fitted sine in signalPower.
double residualPower (const std::vector<double>& y, double w, double& signalPower)
{
    double m[3][4] {};
    for (size_t i = 0; i < y.size(); ++i)
    {
        const double basis[3] = { std::sin (w * (double) i), std::cos (w * (double) i), 1.0 };
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                m[r][c] += basis[r] * basis[c];
            m[r][3] += basis[r] * y[i];
        }
    }
    for (int p = 0; p < 3; ++p) // Gauss-Jordan; the normal matrix is well conditioned here
        for (int r = 0; r < 3; ++r)
            if (r != p)
            {
                const double f = m[r][p] / m[p][p];
                for (int c = 0; c < 4; ++c)
                    m[r][c] -= f * m[p][c];
            }
    const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], d = m[2][3] / m[2][2];

    double residual = 0.0, sine = 0.0;
    for (size_t i = 0; i < y.size(); ++i)
    {
        const double s = a * std::sin (w * (double) i) + b * std::cos (w * (double) i);
        sine += s * s;
        residual += (y[i] - s - d) * (y[i] - s - d);
    }
    signalPower = sine;
    return residual;
}

// Signal to noise and distortion in dB: the best-fitting sine near w0 (its frequency free, since
// the trim moves it by a few ppm) against everything else.
double sinad (const std::vector<double>& y, double w0)
{
    double lo = w0 * 0.995, hi = w0 * 1.005, power = 0.0;
    const double g = (std::sqrt (5.0) - 1.0) / 2.0;
    for (int it = 0; it < 50; ++it)
    {
        const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        if (residualPower (y, x1, power) < residualPower (y, x2, power))
            hi = x2;
        else
            lo = x1;
    }
    const double residual = residualPower (y, (lo + hi) / 2.0, power);
    return 10.0 * std::log10 (power / residual);
}
} // namespace

// A 1 kHz sine at -6 dBFS from a 44.1 kHz writer, read at 48 kHz. What comes out is limited by
// the Catmull-Rom interpolator itself, about 89.5 dB at this frequency; a tap taken from the
// wrong frame or a phase applied to the wrong taps costs tens of dB.
TEST (DriftFifoQuality, SineResampled44100To48000KeepsItsSinad)
{
    VirtualClockScope clock (0);
    DriftFifo fifo;
    fifo.reset (1);
    fifo.writerRate = 44100.0;
    fifo.readerRate = 48000.0;
    const double amplitude = std::pow (10.0, -6.0 / 20.0);
    const double twoPi = 2.0 * std::numbers::pi;

    PlanarBuffer in (1, 441), out (1, 480);
    std::vector<double> captured;
    int64_t written = 0;

    // Writer and reader both work in 10 ms blocks, 441 and 480 frames. The controller needs a
    // couple of minutes to settle; until then its changing trim bends the sine's frequency.
    const uint64_t captureFrom = 150'000'000'000ull, end = captureFrom + 500'000'000ull;
    for (uint64_t tick = 0; tick < end; tick += 10'000'000)
    {
        VirtualClock_AdvanceTo (tick);
        for (int k = 0; k < 441; ++k, ++written)
            in.at (0, k) = (float) (amplitude * std::sin (twoPi * 1000.0 * (double) written / 44100.0));
        fifo.push (in.in(), 1, 441);
        VirtualClock_AdvanceTo (tick + 5'000'000);
        fifo.pull (out.out(), 1, 480);
        if (tick >= captureFrom)
        {
            ASSERT_TRUE (fifo.flowing);
            captured.insert (captured.end(), out.channels[0].begin(), out.channels[0].end());
        }
    }

    const double measured = sinad (captured, twoPi * 1000.0 / 48000.0);
    std::printf ("[ quality ] 1 kHz at -6 dBFS, 44100 -> 48000: SINAD %.2f dB\n", measured);
    EXPECT_GE (measured, 89.0);
}
