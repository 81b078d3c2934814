// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/ui/ScopeScale.h"
#include "platform/ui/ScopeSettings.h"

#include <QRect>

#include <span>

class QPainter;

namespace talu::platform::ui {

// Where a scope's plot lies in its control and how values map onto it. It
// depends on the control's area, the settings, the sample rate and the Y
// range of the data, not on the data's values themselves.
struct ScopeLayout {
    QRectF plot;
    AxisRange x, y;
    // False when the area or a range is too small to plot: only the
    // background is filled then.
    bool drawable = false;

    double px(double v) const { return plot.left() + (v - x.low) / (x.high - x.low) * plot.width(); }
    double py(double v) const { return plot.bottom() - (v - y.low) / (y.high - y.low) * plot.height(); }
};

ScopeLayout layoutScope(const QRect& area, const TScopeSettings& settings, AxisRange y, double sampleRate);

// What stays while only the data changes: background, graticule, zero line
// and the labels of the shown axes.
void paintScopeBackground(QPainter& painter, const QRect& area, const TScopeSettings& settings,
                          const ScopeLayout& layout, double sampleRate);
// The channel's values as a line, over a background painted for the same
// layout.
void paintScopeTrace(QPainter& painter, const TScopeSettings& settings, const ScopeLayout& layout,
                     std::span<const double> values, double sampleRate);

// Paints a whole scope into area: the background, then the trace.
void paintScope(QPainter& painter, const QRect& area, const TScopeSettings& settings, std::span<const double> values,
                double sampleRate);

}  // namespace talu::platform::ui
