// SPDX-License-Identifier: Apache-2.0
#pragma once

// The oracle of the tone fills: the console's sample arithmetic with the
// sines taken one sample at a time, which the vector paths must match bit
// for bit. Any thread, except the fills, which are the UI thread's as the
// console's own.

#include "tones/ToneSamples.h"

#include <cstdint>

namespace talu::test {

// Extended: the processor's extended precision sine, the reference.
// Scalar: the C library's double sine.
enum class ReferenceSine { Extended, Scalar };

const char* referenceSineName(ReferenceSine sine);

// As tones::writeToneSamples, with the given sine.
tones::LastPhases writeReferenceSamples(char* memory, const tones::ToneInputs& in, bool dual, ReferenceSine sine);

// FillToneBlock and FillDualToneBlock with the extended sine: the same
// globals read and written, the same pool block filled.
void FillToneBlockExtended(int32_t block);
void FillDualToneBlockExtended(int32_t block);

}  // namespace talu::test
