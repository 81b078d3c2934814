// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

namespace talu::monitor {

// The readout text of a measured frequency: Frequency rounded to the nearest
// whole hertz, halves to the even neighbour (5512.5 -> "5512"), as decimal
// digits without leading zeros. NaN and infinities give "0", and so does
// anything that rounds to zero (no "-0"). Safe from any thread.
QString frequencyText(double Frequency);

}  // namespace talu::monitor
