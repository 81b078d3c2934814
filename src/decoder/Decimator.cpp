// SPDX-License-Identifier: Apache-2.0
#include "decoder/Decimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace talu::decoder {

namespace {

// Designs a low-pass filter once, at construction, then streams samples through it. Each block is
// copied in behind the kept history, the filter runs only at the positions that survive
// decimation, and the results pass the DC blocker. History, phase and the blocker's two values
// carry over between calls, so how the input is cut into pieces does not change the output.
constexpr double kPassEdgeHz = 3450.0;  // the pilot, 1.5 % high, still passes
constexpr double kFoldEdgeHz = 3500.0;  // nothing may fold below this
constexpr double kStopAttenuationDb = 55.0;
constexpr double kTargetRate = 10000.0;  // at least this much after decimation
constexpr std::size_t kChunk = 4096;
constexpr float kDcPole = 0.995f;

// Sums the power series of I0, each term being the last times (x/2k) squared. The arguments here
// stay below about 5.2, so the terms fade long before k reaches 40.
double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

std::vector<float> designLowPass(double rate, double outRate)
{
    // A frequency f folds to outRate - f. At 48000 Hz in and 12000 Hz out, 8500 Hz would land on
    // 3500 Hz, so the stop band starts there; the length then comes to 33 taps.
    const double stopHz = outRate - kFoldEdgeHz;
    const double cutoff = (kPassEdgeHz + stopHz) / 2.0 / rate;  // cycles per sample
    const double width = 2.0 * std::numbers::pi * (stopHz - kPassEdgeHz) / rate;
    const double beta = 0.1102 * (kStopAttenuationDb - 8.7);
    std::size_t length = std::size_t(std::ceil((kStopAttenuationDb - 8.0) / (2.285 * width))) + 1;
    length |= 1;  // odd: a whole-sample delay
    std::vector<float> taps(length);
    const double mid = double(length - 1) / 2.0;
    double sum = 0.0;
    std::vector<double> h(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double t = double(i) - mid;
        const double sinc = t == 0.0 ? 2.0 * cutoff
                                     : std::sin(2.0 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
        const double r = t / mid;
        h[i] = sinc * besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
        sum += h[i];
    }
    for (std::size_t i = 0; i < length; ++i) taps[i] = float(h[i] / sum);
    return taps;
}

}  // namespace

// Truncating keeps the output at 10000 Hz or more: 44100 gives factor 4 and 11025 Hz. 8000 gives
// 0, raised to 1.
Decimator::Decimator(double inputRate) : m_inputRate(inputRate), m_factor(std::max(1, int(inputRate / kTargetRate)))
{
    if (m_factor > 1)
        m_taps = designLowPass(inputRate, inputRate / m_factor);
    else
        m_taps = {1.0f};
    m_history.assign(m_taps.size() - 1 + kChunk, 0.0f);
}

float Decimator::dcBlock(float x)
{
    const float y = x - m_dcIn + kDcPole * m_dcOut;
    m_dcIn = x;
    m_dcOut = y;
    return y;
}

std::size_t Decimator::process(const float* in, std::size_t n, float* out)
{
    const std::size_t keep = m_taps.size() - 1;
    const std::size_t taps = m_taps.size();
    const float* h = m_taps.data();
    std::size_t written = 0;
    while (n > 0) {
        const std::size_t take = std::min(n, kChunk);
        std::memcpy(m_history.data() + keep, in, take * sizeof(float));
        const float* x = m_history.data();
        std::size_t i = m_phase;
        for (; i < take; i += std::size_t(m_factor)) {
            // The output for input i uses inputs i-taps+1 .. i, which sit at
            // x[i .. i+taps-1]. Four sums let the compiler keep lanes busy.
            const float* p = x + i;
            float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            std::size_t j = 0;
            for (; j + 4 <= taps; j += 4) {
                s0 += h[j] * p[j];
                s1 += h[j + 1] * p[j + 1];
                s2 += h[j + 2] * p[j + 2];
                s3 += h[j + 3] * p[j + 3];
            }
            for (; j < taps; ++j) s0 += h[j] * p[j];
            out[written++] = dcBlock((s0 + s1) + (s2 + s3));
        }
        // With factor 4 and a block of 10, i stops at 12, so the next block skips 2 inputs.
        m_phase = i - take;
        // The two ranges overlap when the block is shorter than the history, hence memmove.
        std::memmove(m_history.data(), m_history.data() + take, keep * sizeof(float));
        in += take;
        n -= take;
    }
    return written;
}

}  // namespace talu::decoder
