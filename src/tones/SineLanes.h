// SPDX-License-Identifier: Apache-2.0
#pragma once

// Block loops that take the sines of 2 or 4 consecutive samples with one
// call of the C library's vector sine (libmvec). The phases, amplitudes and
// rounding are those of SampleMath.h, lane by lane; each result goes straight
// into the block. Any thread.

#include "tones/SampleMath.h"

namespace talu::tones {

// Whether the processor runs the four-lane (AVX2) sine. The two-lane one
// needs only SSE2, which every x86-64 processor has.
bool fourSineLanesAvailable();

void writeTwoLanes(char* memory, const PhaseFactors& f, int32_t counter, bool dual);
// Only where fourSineLanesAvailable().
void writeFourLanes(char* memory, const PhaseFactors& f, int32_t counter, bool dual);

}  // namespace talu::tones
