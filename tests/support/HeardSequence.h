// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "support/ToneAnalysis.h"

#include <cstdint>
#include <span>

namespace talu::test {

// The stretch of sound `run` in the line recording `rec` is one sequence of
// whole blocks with these tones: it starts one sample before its first
// non-zero sample (every sequence starts at phase 0), lasts exactly its
// blocks and carries each block's tone. Reports through GoogleTest.
void expectSequence(std::span<const int16_t> rec, const SoundRun& run, std::span<const ToneSegment> segments);

}  // namespace talu::test
