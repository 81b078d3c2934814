// SPDX-License-Identifier: Apache-2.0
#pragma once

// Measuring recorded tones: which frequency a stretch of samples carries,
// where a stretch of sound begins and ends, and whether a sequence of
// blocks carries the tones it should. For recordings of the null sink's
// monitor (22050 Hz mono s16le), where silence is exact zeros.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace talu::test {

inline constexpr double kLineRate = 22050.0;

// Share of the samples' energy that lies at `frequency` (Goertzel over the
// whole span): about 1 for a pure sine at that frequency, about 0.5 for
// each part of two equal sines, near 0 for a sine 34 Hz or more away over
// a 50 ms span. 0 for silence.
double toneShare(std::span<const int16_t> samples, double frequency, double rate = kLineRate);

// Frequency from the zero crossings, their positions interpolated between
// samples: exact to a fraction of a hertz for one clean sine. nullopt with
// fewer than three crossings. Meaningless for two tones at once.
std::optional<double> zeroCrossingFrequency(std::span<const int16_t> samples, double rate = kLineRate);

// One stretch of sound: [begin, end) from its first to one past its last
// non-zero sample. `closed` says that at least the asked-for silence
// follows it within the recording; otherwise it may still go on.
struct SoundRun {
    size_t begin = 0;
    size_t end = 0;
    bool closed = false;

    size_t length() const { return end - begin; }
};

// The first stretch of sound at or after `from`; a stretch ends at the
// first `minSilence` zero samples in a row. nullopt when all is silence.
std::optional<SoundRun> nextSoundRun(std::span<const int16_t> samples, size_t from, size_t minSilence);

// What one block should carry: a single tone, or a tone with a companion.
struct BlockTone {
    int frequency = 0;
    int companion = 0;  // 0: single tone
};

// (tone, number of blocks) runs, as the sequences are told.
struct ToneSegment {
    BlockTone tone;
    size_t blocks = 0;
};

// The tones block by block.
std::vector<BlockTone> blockTones(std::span<const ToneSegment> segments);

// Empty when the samples carry `expected`: a single tone must hold at least
// 90 % of the energy and its zero crossings must give it within 2 Hz; each
// part of a dual tone must hold at least 40 % and both 90 % together.
// Otherwise a description of what was found instead.
std::string toneMismatch(std::span<const int16_t> samples, BlockTone expected, double rate = kLineRate);

}  // namespace talu::test
