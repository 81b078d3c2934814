// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/ScopeScale.h"

#include <algorithm>
#include <cmath>

namespace talu::platform::ui {

namespace {

// Turns axis settings and data into ranges, positions and ticks. This one test switches xRange and
// xOfValue to hertz together; until a positive rate is known, a frequency axis is laid out like a
// linear one.
bool inHertz(const TScopeAxis& axis, double sampleRate)
{
    return axis.TicksMode == atmFrequency && sampleRate > 0;
}

// Round outwards to a step bound, keeping the sign.
double roundAway(double v)
{
    // The logarithm needs a positive argument, so negatives are mirrored: -1500 becomes -2000.
    return v < 0 ? -roundUpToStep(-v) : roundUpToStep(v);
}

}  // namespace

double roundUpToStep(double value)
{
    // For 340 the decade is 100, and 500 is the first candidate that covers it.
    const double decade = std::pow(10.0, std::floor(std::log10(value)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        // A little slack so that 200 stays 200 despite the logarithm's rounding.
        if (m * decade >= value * (1 - 1e-12)) return m * decade;
    }
    return 10 * decade;
}

AxisRange xRange(const TScopeAxis& axis, double sampleRate)
{
    return {axis.Min, inHertz(axis, sampleRate) ? sampleRate / 2 : axis.MaxValue};
}

double xOfValue(size_t index, size_t count, const TScopeAxis& axis, double sampleRate)
{
    // With 512 values at 48000 Hz, index 256 lies at 12000 Hz.
    if (inHertz(axis, sampleRate) && count > 0) return double(index) * sampleRate / (2.0 * double(count));
    return double(index);
}

AxisRange yRange(const TScopeAxis& axis, std::span<const double> data)
{
    AxisRange range{axis.Min, axis.MaxValue};
    // Empty data has no extremes to dereference.
    if (!axis.AutoScaling || data.empty()) return range;
    const auto [lo, hi] = std::minmax_element(data.begin(), data.end());
    // A peak of 1500 over a top of 1000 gives 2000.
    if (*hi > range.high) range.high = roundAway(*hi);
    if (*lo < range.low) range.low = *lo < 0 ? roundAway(*lo) : 0;
    return range;
}

std::vector<double> frequencyTicks(const TScopeAxis& axis, AxisRange range, double pixels, double minLabelPixels)
{
    const double span = range.high - range.low;
    if (span <= 0 || pixels <= 0) return {};
    // The largest demand wins: a span of 24000 over 600 pixels with 60 per label needs 2400,
    // rounded up to 5000.
    const double step = roundUpToStep(std::max({axis.MajorTicksFrom, span * minLabelPixels / pixels, 1e-9}));
    std::vector<double> ticks;
    // The tolerance keeps a tick that rounding pushes just past the top.
    for (double t = std::ceil(range.low / step) * step; t <= range.high + step * 1e-9; t += step) ticks.push_back(t);
    return ticks;
}

}  // namespace talu::platform::ui
