// SPDX-License-Identifier: Apache-2.0
#include "platform/components/ToneRoutine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace talu::platform::components {

bool makeTone(std::span<int16_t> out, int16_t amplitude, float ratio, float& phase)
{
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    const bool valid = amplitude > 0 && ratio >= 0.0f && ratio < 0.5f && phase >= 0.0f && double(phase) < kTwoPi;
    if (!valid) {
        std::fill(out.begin(), out.end(), int16_t(0));
        return false;
    }
    // Direct evaluation in double: the phase step 2*pi*ratio*n is formed per
    // sample, so no error builds up across the buffer.
    const double a = amplitude;
    const double step = kTwoPi * double(ratio);
    for (size_t n = 0; n < out.size(); ++n)
        out[n] = int16_t(std::trunc(a * std::cos(double(phase) + step * double(n))));

    const double x = double(phase) + step * double(out.size());
    const auto next = float(x - kTwoPi * std::floor(x / kTwoPi));
    phase = (next >= 0.0f && double(next) < kTwoPi) ? next : 0.0f;
    return true;
}

int64_t generatorInterval(uint32_t sampleRate, uint32_t bufferSize)
{
    // nearbyint rounds half to even in the default rounding mode.
    return int64_t(std::nearbyint(9999999.0 / (double(sampleRate) / double(bufferSize))));
}

}  // namespace talu::platform::components
