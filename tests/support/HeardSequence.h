// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "support/PulseRecorder.h"
#include "support/ToneAnalysis.h"

#include <chrono>
#include <optional>

#include <cstdint>
#include <span>

namespace talu::test {

// The stretch of sound `run` in the line recording `rec` is one sequence of
// whole blocks with these tones: it starts one sample before its first
// non-zero sample (every sequence starts at phase 0), lasts exactly its
// blocks and carries each block's tone. Reports through GoogleTest.
void expectSequence(std::span<const int16_t> rec, const SoundRun& run, std::span<const ToneSegment> segments);

// Waits until the first stretch of sound at or after frame `from` of the
// recording has ended (a tenth of a second of silence), or the timeout
// passed; the stretch as far as it got.
std::optional<SoundRun> waitForSound(PulseRecorder& recorder, size_t from, std::chrono::milliseconds timeout);

// When the line sample at `index` reached the monitor: its chunk's
// arrival, less the frames that came after it in that chunk; the far
// future when it has not arrived.
std::chrono::steady_clock::time_point soundTime(const PulseRecorder& recorder, size_t index);

}  // namespace talu::test
