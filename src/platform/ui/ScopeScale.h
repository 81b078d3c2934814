// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/ui/ScopeSettings.h"

#include <cstddef>
#include <span>
#include <vector>

namespace talu::platform::ui {

struct AxisRange {
    double low = 0;
    double high = 0;
    bool operator==(const AxisRange&) const = default;
};

// The smallest 1, 2 or 5 times a power of ten that is >= value (value > 0).
double roundUpToStep(double value);

// The X range of the plot; sampleRate 0 means none announced yet.
AxisRange xRange(const TScopeAxis& axis, double sampleRate);

// Where value index of count values lies on the X axis.
double xOfValue(size_t index, size_t count, const TScopeAxis& axis, double sampleRate);

// The Y range of the plot for the data shown.
AxisRange yRange(const TScopeAxis& axis, std::span<const double> data);

// Positions of the labelled ticks of a frequency axis that is pixels wide,
// keeping labels at least minLabelPixels apart.
std::vector<double> frequencyTicks(const TScopeAxis& axis, AxisRange range, double pixels, double minLabelPixels);

}  // namespace talu::platform::ui
