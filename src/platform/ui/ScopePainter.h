#pragma once

#include "platform/ui/ScopeSettings.h"

#include <QRect>

#include <span>

class QPainter;

namespace talu::platform::ui {

// Paints a whole scope into area: background, axis labels where an axis is
// shown, graticule, zero line and the channel's values.
void paintScope(QPainter& painter, const QRect& area, const TScopeSettings& settings,
                std::span<const double> values, double sampleRate);

}  // namespace talu::platform::ui
