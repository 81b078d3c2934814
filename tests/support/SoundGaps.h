// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace talu::test {

// How a recording carries a sequence that was sent whole: where it starts,
// how many stretches of silence the server put into it (an underrun: the
// sound stops and goes on later where it stopped), and whether the rest
// arrived sample for sample. For recordings of a 22050 Hz mono null sink
// without rewinds, where a stream's samples arrive unchanged.
struct SequenceOnLine {
    std::optional<size_t> start;  // where sequence[0] lies; nullopt: its head was not found
    size_t gaps = 0;              // silences put in
    size_t gapFrames = 0;         // their length in all
    size_t longestGapFrames = 0;
    size_t firstGapAt = 0;     // the sequence's frame the first gap came before (gaps > 0)
    size_t matchedFrames = 0;  // of the sequence, found in order
    bool broken = false;       // something else than silence put in, or samples lost
    // Every sample in order, nothing put in between.
    bool whole(size_t length) const { return start && gaps == 0 && !broken && matchedFrames == length; }
};

// Looks for `sequence` in `recording` from `from` on. Its head (the first
// `headFrames` after `ignoreLeading`) must match exactly to be found; the
// first `ignoreLeading` frames are not compared (a rewinding sink loses a
// stream's first milliseconds on its monitor). From the head on, the
// recording is walked along the sequence: a run of zeros where sound was
// due counts as a gap if the sequence goes on right after it.
SequenceOnLine traceSequence(std::span<const int16_t> recording, std::span<const int16_t> sequence, size_t from = 0,
                             size_t ignoreLeading = 0, size_t headFrames = 2048);

}  // namespace talu::test

namespace talu::test {

// Runs of at least `minFrames` zeros in [begin, end) of a recording: the
// silences inside a stretch of tone, for sinks whose monitor does not give a
// stream's samples back unchanged (a rewinding sink).
size_t silencesWithin(std::span<const int16_t> recording, size_t begin, size_t end, size_t minFrames);

}  // namespace talu::test
