// SPDX-License-Identifier: Apache-2.0
#pragma once

// Brings any input rate down to the analysis rate (about 10..16 kHz): a
// Kaiser-windowed low-pass that keeps 0..3.45 kHz flat and stops what would
// fold back below 3.5 kHz, evaluated only at the kept samples, followed by a
// DC blocker. Streaming: history is kept between calls; no allocation after
// construction.

#include <cstddef>
#include <vector>

namespace talu::decoder {

class Decimator {
public:
    explicit Decimator(double inputRate);

    int factor() const { return m_factor; }
    double outputRate() const { return m_inputRate / m_factor; }
    // Input samples by which an output sample lags its input (the filter's
    // group delay).
    double delaySamples() const { return double(m_taps.size() - 1) / 2.0; }
    // The most outputs one call can produce for n inputs.
    std::size_t maxOutput(std::size_t n) const { return n / std::size_t(m_factor) + 1; }

    // Filters in[0..n-1] and writes the kept samples to out; returns how many.
    std::size_t process(const float* in, std::size_t n, float* out);

private:
    float dcBlock(float x);

    double m_inputRate;
    int m_factor;
    std::vector<float> m_taps;
    std::vector<float> m_history;  // the last taps-1 inputs, then room for a chunk
    std::size_t m_phase = 0;       // inputs to skip before the next kept one
    float m_dcIn = 0.0f;
    float m_dcOut = 0.0f;
};

}  // namespace talu::decoder
