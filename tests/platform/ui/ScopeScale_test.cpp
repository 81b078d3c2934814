// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/ScopeScale.h"

#include <gtest/gtest.h>

#include <vector>

using namespace talu::platform::ui;

namespace talu::test {
namespace {

// Checks the arithmetic that places scope values on their axes, by calling the free functions with
// axis settings and plain numbers, without a window. The frequency axis built here serves the
// tests for bin positions and ticks; the linear and Y axis tests set up their own. Rounding up to
// a 1, 2 or 5 step is tested by itself and shows again in the expected Y bounds and tick
// distances.
TScopeAxis spectrumX()
{
    TScopeAxis axis;
    axis.TicksMode = atmFrequency;
    axis.MaxValue = 1024;
    axis.MaxDataValue = 1024;
    axis.MajorTicksFrom = 100;
    return axis;
}

TEST(ScopeScale, RoundUpToStep)
{
    // clang-format off
    const std::pair<double, double> cases[] = {
        {1, 1}, {1.5, 2}, {2, 2}, {2.1, 5}, {5, 5}, {7, 10}, {10, 10}, {200, 200},
        {1001, 2000}, {32768, 50000}, {0.03, 0.05},
    };
    // clang-format on
    for (const auto& [in, out] : cases) EXPECT_DOUBLE_EQ(roundUpToStep(in), out) << in;
}

TEST(ScopeScale, ValuesOnAFrequencyAxisLieAtTheirBinFrequency)
{
    const TScopeAxis axis = spectrumX();
    struct Case {
        size_t index, count;
        double rate, expected;
    };
    // clang-format off
    const Case cases[] = {
        {0, 128, 22050, 0},
        {12, 128, 22050, 12 * 22050.0 / 256},  // 1033.59375 Hz
        {64, 128, 22050, 5512.5},
        {127, 128, 22050, 127 * 22050.0 / 256},
        {5, 128, 0, 5},  // no rate announced yet: plain index
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(xOfValue(c.index, c.count, axis, c.rate), c.expected);
    // Half the sample rate ends the axis, 22050 / 2 = 11025; with a rate of 0 the range falls back
    // to MaxValue.
    EXPECT_EQ(xRange(axis, 22050), (AxisRange{0, 11025}));
    EXPECT_EQ(xRange(axis, 0), (AxisRange{0, 1024}));
}

TEST(ScopeScale, LinearAxisCountsValuesUpToMaxValue)
{
    TScopeAxis axis;
    axis.MaxValue = 1024;
    // Differs from MaxValue so that the expected range shows which of the two sets the upper end.
    axis.MaxDataValue = 512;
    EXPECT_EQ(xRange(axis, 22050), (AxisRange{0, 1024})) << "a sample rate changes nothing";
    EXPECT_DOUBLE_EQ(xOfValue(1023, 1024, axis, 22050), 1023);
}

TEST(ScopeScale, AutomaticYScalingWidensToCoverTheData)
{
    struct Case {
        const char* name;
        bool autoScaling;
        std::vector<double> data;
        AxisRange expected;
    };
    // Each bound widens by itself: a peak of 1500 lifts the top to 2000 and leaves the bottom at
    // -1000.
    const Case cases[] = {
        {"no data", true, {}, {-1000, 1000}},
        {"quiet signal keeps the set range", true, {-3, 0, 7}, {-1000, 1000}},
        {"loud signal", true, {-32768, 0, 32767}, {-50000, 50000}},
        {"positive peak only", true, {0, 1500, 20}, {-1000, 2000}},
        {"exactly at the bound", true, {-1000, 1000}, {-1000, 1000}},
        {"off keeps the range", false, {-32768, 32767}, {-1000, 1000}},
    };
    // The expected ranges rest on the default Y axis running from -1000 to 1000.
    TScopeAxis axis = TScopeSettings{}.YAxis;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        axis.AutoScaling = c.autoScaling;
        EXPECT_EQ(yRange(axis, c.data), c.expected);
    }
}

TEST(ScopeScale, FrequencyTicksStartAtTheMinimumStepAndGrowUntilLabelsFit)
{
    const TScopeAxis axis = spectrumX();
    // Wide enough for labels every 100 Hz.
    const auto fine = frequencyTicks(axis, {0, 1000}, 1000, 50);
    // 1000 pixels have room for 20 labels, one every 50 Hz, but MajorTicksFrom keeps the step at
    // 100.
    EXPECT_EQ(fine, (std::vector<double>{0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
    // 0..11025 Hz on 300 pixels with 50-pixel labels: at least 1837.5 Hz apart.
    const auto coarse = frequencyTicks(axis, {0, 11025}, 300, 50);
    // The 1837.5 Hz is rounded up to 2000, and the next tick, 12000, would lie beyond 11025.
    EXPECT_EQ(coarse, (std::vector<double>{0, 2000, 4000, 6000, 8000, 10000}));
}

}  // namespace
}  // namespace talu::test
