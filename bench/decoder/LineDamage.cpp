// SPDX-License-Identifier: Apache-2.0
#include "decoder/LineDamage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace talu::bench {

namespace {

// One second-order section, direct form II transposed.
struct Biquad {
    // Coefficients are stored already divided by a0, in the order section() fills them by
    // aggregate initialization.
    double b0, b1, b2, a1, a2;
    // Filter memory carried from one sample to the next, so a section serves one signal from its
    // start and is not shared between lines.
    double z1 = 0, z2 = 0;
    float operator()(float in)
    {
        const double x = in;
        const double y = b0 * x + z1;
        // Must come before the z2 update, because it needs z2 as the previous sample left it.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return float(y);
    }
};

// Bilinear-transformed Butterworth section with quality q.
Biquad section(double cutoff, double rate, double q, bool highPass)
{
    const double w = 2 * std::numbers::pi * cutoff / rate;
    const double alpha = std::sin(w) / (2 * q), c = std::cos(w);
    const double a0 = 1 + alpha;
    // The numerator sums to zero, so a constant input dies out; the low pass below has gain 1
    // there instead.
    if (highPass) return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
    return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

constexpr int kHalfTaps = 24;
constexpr int kPhases = 512;

// Kaiser-windowed sinc, tabulated at kPhases steps per sample.
double kernel(double t, double cutoff)
{
    // Also keeps the square root below from a negative argument.
    if (std::abs(t) >= kHalfTaps) return 0;
    const double x = std::numbers::pi * cutoff * t;
    // `cutoff` is a fraction of the input's Nyquist frequency; t == 0 takes the limit, as the
    // formula would divide zero by zero.
    const double sinc = t == 0 ? cutoff : cutoff * std::sin(x) / x;
    const double r = t / kHalfTaps;
    const double beta = 8.0;
    return sinc * std::cyl_bessel_i(0.0, beta * std::sqrt(1 - r * r)) / std::cyl_bessel_i(0.0, beta);
}

}  // namespace

double signalPower(const std::vector<float>& x, const std::vector<std::pair<int64_t, int64_t>>& spans)
{
    // Spans are clamped to the line, overlapping ones count twice, and no samples at all give 0.
    double sum = 0;
    int64_t n = 0;
    for (auto [a, b] : spans)
        for (int64_t i = std::max<int64_t>(a, 0); i < b && i < int64_t(x.size()); ++i, ++n)
            sum += double(x[size_t(i)]) * x[size_t(i)];
    return n ? sum / double(n) : 0;
}

std::vector<float> whiteNoise(size_t n, double power, std::mt19937& rng)
{
    std::normal_distribution<double> g(0.0, std::sqrt(power));
    std::vector<float> out(n);
    for (float& v : out) v = float(g(rng));
    return out;
}

std::vector<float> bandNoise(size_t n, double power, std::mt19937& rng)
{
    std::vector<float> out = whiteNoise(n, 1.0, rng);
    lineFilter(out, 22050);
    double sum = 0;
    for (float v : out) sum += double(v) * v;
    // Gain comes from the power measured after filtering, so these n samples have the requested
    // mean square whatever the filter removed.
    const double gain = sum > 0 ? std::sqrt(power * double(n) / sum) : 0;
    for (float& v : out) v = float(v * gain);
    return out;
}

void lineFilter(std::vector<float>& x, double rate)
{
    // Q of the two sections of a fourth-order Butterworth.
    constexpr std::array<double, 2> kQ = {0.54119610, 1.3065630};
    // Both sections of a pair share the cutoff and differ only in Q. The chain is built anew on
    // each call, so filtering starts from silence.
    std::array<Biquad, 4> chain = {section(300, rate, kQ[0], true), section(300, rate, kQ[1], true),
                                   section(3400, rate, kQ[0], false), section(3400, rate, kQ[1], false)};
    for (float& v : x)
        for (Biquad& s : chain) v = s(v);
}

std::vector<float> resample(const std::vector<float>& x, double step)
{
    // From 22050 to 8000 Hz, step is 2.756 and cutoff 0.334 of 11025 Hz, about 3680 Hz, below the
    // new 4000 Hz Nyquist frequency.
    const double cutoff = 0.92 / std::max(1.0, step);
    // Covers -24 to +24 samples, both ends included: 24577 entries, so the Bessel functions run
    // once per entry and not for every tap.
    std::vector<float> table(size_t(2 * kHalfTaps * kPhases + 1));
    for (size_t i = 0; i < table.size(); ++i) table[i] = float(kernel(double(i) / kPhases - kHalfTaps, cutoff));
    const size_t outCount = size_t(double(x.size()) / step);
    std::vector<float> out(outCount);
    for (size_t n = 0; n < outCount; ++n) {
        const double t = double(n) * step;
        const int64_t base = int64_t(std::floor(t));
        const double frac = t - double(base);
        double acc = 0;
        for (int k = -kHalfTaps + 1; k <= kHalfTaps; ++k) {
            const int64_t i = base + k;
            // Samples beyond either end count as silence.
            if (i < 0 || i >= int64_t(x.size())) continue;
            // Kernel at t - i = frac - k, linearly interpolated in the table.
            const double pos = (frac - k + kHalfTaps) * kPhases;
            // With frac 0.25 and k = 1, pos is 23.25 * 512 = 11904. The check below keeps p + 1
            // inside the table.
            const size_t p = size_t(pos);
            if (p + 1 >= table.size()) continue;
            const double w = table[p] + (table[p + 1] - table[p]) * (pos - double(p));
            acc += w * x[size_t(i)];
        }
        out[n] = float(acc);
    }
    return out;
}

void setPeak(std::vector<float>& x, double peakDbfs)
{
    float peak = 0;
    for (float v : x) peak = std::max(peak, std::abs(v));
    // A silent line stays as it is, avoiding a division by zero.
    if (peak == 0) return;
    // The level is signed: -20 gives a peak of 0.1, 0 gives full scale.
    const double gain = std::pow(10.0, peakDbfs / 20) / peak;
    for (float& v : x) v = float(v * gain);
}

void addInto(std::vector<float>& x, const std::vector<float>& y, double gain, size_t at)
{
    // x never grows: whatever part of y runs past its end is dropped.
    for (size_t i = 0; i < y.size() && at + i < x.size(); ++i) x[at + i] += float(gain * y[i]);
}

void clip(std::vector<float>& x, double gainDb)
{
    const float gain = float(std::pow(10.0, gainDb / 20));
    // At +12 dB the gain is about 3.98, so samples beyond about 0.25 are flattened.
    for (float& v : x) v = std::clamp(v * gain, -1.0f, 1.0f);
}

void addEcho(std::vector<float>& x, size_t delay, double levelDb)
{
    // -6 dB gives about 0.5. A line no longer than `delay` is left unchanged.
    const float gain = float(std::pow(10.0, levelDb / 20));
    // From the end backwards: each sample takes the echo of the line as it was.
    for (size_t n = x.size(); n-- > delay;) x[n] += gain * x[n - delay];
}

}  // namespace talu::bench
