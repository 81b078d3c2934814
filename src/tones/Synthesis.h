// SPDX-License-Identifier: Apache-2.0
#pragma once

// Fills one pool block with a sine tone whose phase is computed from the
// sample's position since the start of the sequence, so consecutive blocks
// at one frequency join without a break. UI thread only.

#include <cstdint>

namespace talu::tones {

extern int32_t CurrentFrequency;  // Hz, set by the sequences
extern int32_t SampleCounter;     // samples of the sequence before this block
extern double TonePhase;          // radians, of the sample just computed
extern double PilotPhase;         // radians, of the 3300 Hz companion

// 1103 samples of CurrentFrequency at 0.85 of full scale.
void FillToneBlock(int32_t block);
// 1103 samples of CurrentFrequency at 0.42 plus 3300 Hz at 0.42.
void FillDualToneBlock(int32_t block);

}  // namespace talu::tones
