// SPDX-License-Identifier: Apache-2.0
#include "decoder/FrameAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace talu::decoder {

namespace {

constexpr double kToneLowHz = 250.0;
constexpr double kToneHighHz = 3100.0;
constexpr double kPilotLowHz = 3190.0;
constexpr double kPilotHighHz = 3410.0;
constexpr double kBandHighHz = 3500.0;
// Three bins around a peak must hold this many times the noise of three
// bins (about 9.5 dB): noise reaches it now and then, but not at one
// frequency frame after frame, which is what a segment needs.
constexpr float kDetectRatio = 3.0f;
// For a tone already followed at a known frequency: about 7 dB.
constexpr float kTrackRatio = 2.0f;
// The quietest tone taken: about -60 dBFS, far below any real line level.
constexpr float kMinAmplitude = 0.0014f;
// 16-bit quantisation noise per bin: keeps digital silence from making any
// speck a tone.
constexpr float kNoiseFloorPerBin = 96.0f * (1.0f / 32768.0f) * (1.0f / 32768.0f) / 12.0f;

int binAt(double hz, double binHz)
{
    return int(std::lround(hz / binHz));
}

}  // namespace

FrameAnalyzer::FrameAnalyzer(double rate)
    : m_rate(rate), m_fft(kFrameSize), m_window(kFrameSize), m_windowed(kFrameSize), m_spectrum(kFrameSize / 2 + 1),
      m_power(kFrameSize / 2 + 1)
{
    for (int i = 0; i < kFrameSize; ++i)
        m_window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFrameSize));
    const double b = binHz();
    const int top = kFrameSize / 2 - 3;
    m_toneLo = std::max(3, binAt(kToneLowHz, b));
    m_toneHi = std::min(top, binAt(kToneHighHz, b));
    m_pilotLo = std::min(top, binAt(kPilotLowHz, b));
    m_pilotHi = std::min(top, binAt(kPilotHighHz, b));
    m_bandLo = m_toneLo;
    m_bandHi = std::min(top, binAt(kBandHighHz, b));
}

void FrameAnalyzer::findPeak(int lo, int hi, FramePeak& peak) const
{
    peak = FramePeak{};
    if (hi <= lo) return;
    const float* p = m_power.data();
    int k = lo;
    for (int i = lo + 1; i <= hi; ++i)
        if (p[i] > p[k]) k = i;
    // A zone edge that is only the skirt of a stronger tone outside the zone
    // is not a peak.
    if (p[k] < p[k - 1] || p[k] < p[k + 1]) return;
    fillPeak(k, peak);
}

void FrameAnalyzer::fillPeak(int k, FramePeak& peak) const
{
    const float* p = m_power.data();
    peak.bin = k;
    for (int j = 0; j < 3; ++j) peak.values[size_t(j)] = m_spectrum[size_t(k - 1 + j)];
    peak.energy = p[k - 2] + p[k - 1] + p[k] + p[k + 1] + p[k + 2];
    const double a = std::log(double(p[k - 1]) + 1e-30), c = std::log(double(p[k]) + 1e-30),
                 d = std::log(double(p[k + 1]) + 1e-30);
    const double denom = a - 2.0 * c + d;
    const double delta = denom < 0.0 ? std::clamp(0.5 * (a - d) / denom, -0.5, 0.5) : 0.0;
    peak.frequency = (k + delta) * binHz();
}

void FrameAnalyzer::analyze(const float* samples, int64_t frame, FrameObservation& out)
{
    float hop = 0.0f;
    for (int i = kFrameSize - kFrameHop; i < kFrameSize; ++i) hop += samples[i] * samples[i];
    for (int i = 0; i < kFrameSize; ++i) m_windowed[size_t(i)] = samples[i] * m_window[size_t(i)];
    m_fft.transform(m_windowed, m_spectrum);
    float total = 0.0f, band = 0.0f;
    for (int k = 1; k <= kFrameSize / 2; ++k) {
        const float v = std::norm(m_spectrum[size_t(k)]);
        m_power[size_t(k)] = v;
        total += v;
        if (k >= m_bandLo && k <= m_bandHi) band += v;
    }
    m_power[0] = 0.0f;

    out.frame = frame;
    out.hopEnergy = hop;
    findPeak(m_toneLo, m_toneHi, out.tone);
    findPeak(m_pilotLo, m_pilotHi, out.pilot);
    const int bandBins = m_bandHi - m_bandLo + 1 - 10;
    const float rest = std::max(0.0f, band - out.tone.energy - out.pilot.energy);
    const float noisePerBin = std::max(kNoiseFloorPerBin, rest / float(std::max(1, bandBins)));
    m_noisePerBin = noisePerBin;
    out.noisePerBin = noisePerBin;
    out.noiseEnergy = std::max(0.0f, total - out.tone.energy - out.pilot.energy);

    // A Hann-windowed sine of amplitude A puts (A * size / 4)^2 into its bin.
    const float minPeak = (kMinAmplitude * kFrameSize / 4) * (kMinAmplitude * kFrameSize / 4);
    for (FramePeak* peak : {&out.tone, &out.pilot}) {
        if (peak->bin == 0) continue;
        const float three = m_power[size_t(peak->bin - 1)] + m_power[size_t(peak->bin)]
                            + m_power[size_t(peak->bin + 1)];
        peak->present = three >= kDetectRatio * 3.0f * noisePerBin && three >= minPeak;
    }
}

FramePeak FrameAnalyzer::peakNear(double hz) const
{
    FramePeak peak;
    const int k0 = int(std::lround(hz / binHz()));
    if (k0 - 2 < 2 || k0 + 2 > kFrameSize / 2 - 3) return peak;
    int k = k0;
    for (int i = k0 - 1; i <= k0 + 1; ++i)
        if (m_power[size_t(i)] > m_power[size_t(k)]) k = i;
    if (m_power[size_t(k)] < m_power[size_t(k - 1)] || m_power[size_t(k)] < m_power[size_t(k + 1)]) return peak;
    fillPeak(k, peak);
    const float three = m_power[size_t(k - 1)] + m_power[size_t(k)] + m_power[size_t(k + 1)];
    const float minPeak = (kMinAmplitude * kFrameSize / 4) * (kMinAmplitude * kFrameSize / 4);
    peak.present = three >= kTrackRatio * 3.0f * m_noisePerBin && three >= minPeak;
    return peak;
}

}  // namespace talu::decoder
