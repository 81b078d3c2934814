// SPDX-License-Identifier: Apache-2.0
#include "support/HeardSequence.h"

#include <gtest/gtest.h>

namespace talu::test {

namespace {
constexpr size_t kBlockFrames = 1103;
}

void expectSequence(std::span<const int16_t> rec, const SoundRun& run, std::span<const ToneSegment> segments)
{
    const auto tones = blockTones(segments);
    const size_t frames = tones.size() * kBlockFrames;
    ASSERT_GE(run.begin, 1u);
    const size_t start = run.begin - 1;
    // The last sample may round to 0.
    EXPECT_LE(run.end - start, frames) << "sound went on past the sequence's last block";
    ASSERT_GE(run.end - start, frames - 2)
        << "sound stopped " << double(frames - (run.end - start)) / kBlockFrames << " blocks early";
    int reported = 0;
    for (size_t i = 0; i < tones.size() && reported < 5; ++i) {
        const auto why = toneMismatch(rec.subspan(start + i * kBlockFrames, kBlockFrames), tones[i]);
        if (!why.empty()) ++reported;
        EXPECT_EQ(why, "") << "block " << i << " of " << tones.size();
    }
}

}  // namespace talu::test
