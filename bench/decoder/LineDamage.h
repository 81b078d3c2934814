// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a line does to a call on its way: noise at a per-sample signal-to-
// noise ratio, a frequency offset (a sound card clock off by a fraction),
// another level, a telephone line's band, another sample rate, speech.

#include <cstdint>
#include <random>
#include <vector>

namespace talu::bench {

// Mean square of `x` over the samples in [start, end) of each interval.
double signalPower(const std::vector<float>& x, const std::vector<std::pair<int64_t, int64_t>>& spans);

// Gaussian noise of the given power; band-limited noise is white noise
// through the line filter, scaled back to that power.
std::vector<float> whiteNoise(size_t n, double power, std::mt19937& rng);
std::vector<float> bandNoise(size_t n, double power, std::mt19937& rng);

// Fourth-order Butterworth high pass at 300 Hz and low pass at 3400 Hz.
void lineFilter(std::vector<float>& x, double rate);

// Band-limited interpolation: output sample n is the input at n * step
// (step > 1 plays the line faster and higher). The pass band is cut below
// the lower of the two Nyquist frequencies.
std::vector<float> resample(const std::vector<float>& x, double step);

// Scales so that the largest magnitude is `peakDbfs` below full scale.
void setPeak(std::vector<float>& x, double peakDbfs);

// Raised by `gainDb`, then clipped at full scale, as an overdriven input does.
void clip(std::vector<float>& x, double gainDb);

// A copy of the line `delay` samples later at `levelDb`, as a line's echo.
void addEcho(std::vector<float>& x, size_t delay, double levelDb);

void addInto(std::vector<float>& x, const std::vector<float>& y, double gain, size_t at = 0);

}  // namespace talu::bench
