// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "support/PulseChild.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace talu::test {

class PulseDaemon;

// `count` samples of amplitude·32767·sin(2π·f·n/rate + phase), n counted
// from `first`, rounded to the nearest integer.
std::vector<int16_t> sineSamples(double frequency, double amplitude, size_t count, uint32_t rate, size_t first = 0,
                                 double phase = 0.0);

// Samples to little-endian bytes and back.
std::vector<char> toBytes(std::span<const int16_t> samples);
std::vector<int16_t> fromBytes(const char* data, size_t bytes);

// Where `sequence` lies in `recording`, sample for sample, starting the
// search at `from`: the index of sequence[0]. The first `ignoreLeading`
// samples of the sequence are not compared (a recording may miss a
// stream's first milliseconds). The whole rest must match, so a gap, a
// repeat or a changed sample anywhere means no match.
std::optional<size_t> findSequence(std::span<const int16_t> recording, std::span<const int16_t> sequence,
                                   size_t ignoreLeading = 0, size_t from = 0);

// The longest prefix of `sequence` (after ignoreLeading) found anywhere in
// `recording`, for messages when findSequence() fails.
size_t longestMatchedPrefix(std::span<const int16_t> recording, std::span<const int16_t> sequence,
                            size_t ignoreLeading = 0);

// First/last index at or after `from` whose sample is not 0.
std::optional<size_t> firstNonZero(std::span<const int16_t> samples, size_t from = 0);
std::optional<size_t> lastNonZero(std::span<const int16_t> samples);

// "aux0,aux1,...": a line card's channels, separate lines rather than a
// speaker layout, so that no server mixes one into another by position.
std::string auxChannelMap(int channels);

// Plays samples (22050 Hz s16le, mono or `channels` interleaved on
// auxChannelMap's channels) into the daemon's sink (or another one) from
// outside this process, through pacat. The child runs until the sound has
// played; wait on the returned handle.
PulseChild playThroughPacat(const PulseDaemon& daemon, std::span<const int16_t> samples, const std::string& sink = "",
                            int channels = 1);

}  // namespace talu::test
