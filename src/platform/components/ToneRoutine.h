// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <span>

namespace talu::platform::components {

// The cosine tone routine: fills `out` with
// amplitude * cos(phase + 2*pi*ratio*n), truncated toward zero, and advances
// `phase` by 2*pi*ratio*out.size() modulo 2*pi (stored as float; a result
// outside [0, 2*pi) is stored as 0). ratio is frequency / sample rate,
// already rounded to float by the caller.
//
// Returns false, fills zeros and leaves `phase` alone when amplitude <= 0,
// ratio is outside [0, 0.5) or phase is outside [0, 2*pi).
bool makeTone(std::span<int16_t> out, int16_t amplitude, float ratio, float& phase);

// Buffer period of a self-driven generator in 100 ns units:
// 9999999 / (sampleRate / bufferSize), rounded half to even.
int64_t generatorInterval(uint32_t sampleRate, uint32_t bufferSize);

}  // namespace talu::platform::components
