// SPDX-License-Identifier: Apache-2.0
#include "support/SoundGaps.h"

#include "support/PulseSignal.h"

#include <algorithm>

namespace talu::test {

namespace {

// The zeros of a gap may begin on zeros of the sequence itself (a tone
// crosses zero now and then): the sequence may go on up to this many frames
// before the point where the walk found the mismatch.
constexpr size_t kRealignBack = 4;
constexpr size_t kRealignFrames = 64;

bool matchesAt(std::span<const int16_t> recording, size_t i, std::span<const int16_t> sequence, size_t j)
{
    const size_t n = std::min(kRealignFrames, sequence.size() - j);
    if (i + n > recording.size()) return false;
    return std::equal(sequence.begin() + long(j), sequence.begin() + long(j + n), recording.begin() + long(i));
}

std::optional<size_t> findHead(std::span<const int16_t> recording, std::span<const int16_t> sequence, size_t from,
                               size_t ignoreLeading, size_t headFrames)
{
    // A long head is found once; a shorter one still finds a sequence with
    // a gap early on.
    for (size_t head : {headFrames, headFrames / 8}) {
        const size_t length = std::min(sequence.size(), ignoreLeading + std::max<size_t>(head, 1));
        if (auto at = findSequence(recording, sequence.first(length), ignoreLeading, from)) return at;
    }
    return std::nullopt;
}

}  // namespace

SequenceOnLine traceSequence(std::span<const int16_t> recording, std::span<const int16_t> sequence, size_t from,
                             size_t ignoreLeading, size_t headFrames)
{
    SequenceOnLine r;
    if (sequence.size() <= ignoreLeading) return r;
    r.start = findHead(recording, sequence, from, ignoreLeading, headFrames);
    if (!r.start) return r;

    size_t i = *r.start + ignoreLeading;
    size_t j = ignoreLeading;
    while (j < sequence.size() && i < recording.size()) {
        if (recording[i] == sequence[j]) {
            ++i;
            ++j;
            continue;
        }
        if (recording[i] != 0) {
            r.broken = true;
            break;
        }
        size_t zeros = 0;
        while (i + zeros < recording.size() && recording[i + zeros] == 0) ++zeros;
        if (i + zeros >= recording.size()) break;  // silent to the end: cut off, or not yet heard
        std::optional<size_t> resume;
        for (size_t back = 0; back <= std::min(kRealignBack, j - ignoreLeading) && !resume; ++back)
            if (matchesAt(recording, i + zeros, sequence, j - back)) resume = j - back;
        if (!resume) {
            r.broken = true;
            break;
        }
        const size_t gap = zeros + (j - *resume);
        if (r.gaps == 0) r.firstGapAt = *resume;
        ++r.gaps;
        r.gapFrames += gap;
        r.longestGapFrames = std::max(r.longestGapFrames, gap);
        i += zeros;
        j = *resume;
    }
    r.matchedFrames = j;
    return r;
}

}  // namespace talu::test

namespace talu::test {

size_t silencesWithin(std::span<const int16_t> recording, size_t begin, size_t end, size_t minFrames)
{
    end = std::min(end, recording.size());
    size_t count = 0, run = 0;
    for (size_t i = begin; i < end; ++i) {
        if (recording[i] == 0) {
            if (++run == minFrames) ++count;
        } else {
            run = 0;
        }
    }
    return count;
}

}  // namespace talu::test
