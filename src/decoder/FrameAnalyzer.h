// SPDX-License-Identifier: Apache-2.0
#pragma once

// One analysis frame of the decimated line: a Hann-windowed spectrum, the
// strongest tone of the call band and the strongest one near 3300 Hz, each
// with the three spectrum values around its peak (their phases carry the
// precise frequency later), and the energies that level and signal-to-noise
// figures are made of.

#include "platform/dsp/RealFft.h"

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace talu::decoder {

inline constexpr int kFrameSize = 256;
inline constexpr int kFrameHop = 128;

// A peak as seen in one frame.
struct FramePeak {
    bool present = false;    // far enough above the noise to be a tone
    double frequency = 0.0;  // Hz, interpolated between bins
    int bin = 0;
    std::array<std::complex<float>, 3> values{};  // bins bin-1, bin, bin+1
    float energy = 0.0f;                          // of the five bins around the peak
};

struct FrameObservation {
    int64_t frame = 0;         // frame m covers analysis samples m*hop .. m*hop+size-1
    FramePeak tone;            // the call band, 250..3100 Hz
    FramePeak pilot;           // 3190..3410 Hz
    float noiseEnergy = 0.0f;  // everything else in the spectrum
    float noisePerBin = 0.0f;  // the call band's noise in one bin
    float hopEnergy = 0.0f;    // sum of squares of the frame's newest hop of samples
};

class FrameAnalyzer {
public:
    explicit FrameAnalyzer(double rate);

    double rate() const { return m_rate; }
    double binHz() const { return m_rate / kFrameSize; }
    // Analyses samples[0 .. kFrameSize-1] as frame `frame`.
    void analyze(const float* samples, int64_t frame, FrameObservation& out);
    // In the frame analysed last: the peak within a bin of `hz`, present
    // when it stands out of the noise by the lower margin that is enough
    // for a tone already being followed there.
    FramePeak peakNear(double hz) const;

private:
    void findPeak(int lo, int hi, FramePeak& peak) const;
    void fillPeak(int k, FramePeak& peak) const;

    double m_rate;
    platform::dsp::RealFft<float> m_fft;
    std::vector<float> m_window;
    std::vector<float> m_windowed;
    std::vector<std::complex<float>> m_spectrum;
    std::vector<float> m_power;
    float m_noisePerBin = 0.0f;
    int m_toneLo, m_toneHi, m_pilotLo, m_pilotHi, m_bandLo, m_bandHi;
};

}  // namespace talu::decoder
