// SPDX-License-Identifier: Apache-2.0
#include "monitor/FrequencyText.h"

#include <cmath>

namespace talu::monitor {

QString frequencyText(double Frequency)
{
    // A measurement never yields these, but a readout must never show "nan".
    if (!std::isfinite(Frequency)) return QStringLiteral("0");
    // nearbyint follows the current rounding mode, which is to-nearest-even
    // unless someone changed it; std::round would send halves away from zero.
    const double whole = std::nearbyint(Frequency);
    if (whole == 0.0) return QStringLiteral("0");
    return QString::number(whole, 'f', 0);
}

}  // namespace talu::monitor
