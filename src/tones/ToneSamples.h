// SPDX-License-Identifier: Apache-2.0
#pragma once

// One block's samples as a pure function of frequency, position and rate,
// written straight into the block's memory in one pass. Any thread; touches
// no global.

#include <cstdint>

namespace talu::tones {

struct ToneInputs {
    int32_t frequency;  // Hz
    int32_t counter;    // samples of the sequence before the block
    int32_t rate;       // samples per second
};

// How a block's sines are taken: the C library's vector sine on 2 or 4
// consecutive samples at once (SSE2, AVX2). Both give, bit for bit, the
// samples of the extended precision sine taken one sample at a time (the
// tests' reference).
enum class SinePath { TwoLanes, FourLanes };

const char* sinePathName(SinePath path);
// Whether this processor can run the path.
bool sinePathAvailable(SinePath path);
// The fastest path this processor can run; what the fills use.
SinePath fastestSinePath();

// The phases of the block's last sample.
struct LastPhases {
    double tone;
    double pilot;
};

// Writes the block's 1103 little-endian 16-bit samples: a single tone at
// 0.85, or dual: the tone at 0.42 plus 3300 Hz at 0.42. The path must be
// available. pilot is 0 for a single tone.
LastPhases writeToneSamples(char* memory, const ToneInputs& in, bool dual, SinePath path);

}  // namespace talu::tones
