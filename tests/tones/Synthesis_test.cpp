// SPDX-License-Identifier: Apache-2.0
#include "tones/Synthesis.h"

#include "support/ToneFixture.h"
#include "support/ToneReference.h"
#include "tones/Audio.h"

#include <gtest/gtest.h>

#include <vector>

using namespace talu::tones;

namespace talu::test {
namespace {

class SynthesisTest : public ToneOutputFixture {
protected:
    // The fills take frequency and position from the globals, so these are set first; `counter` is
    // the position of the block's first sample. The result is a copy, which a later fill of the
    // same block leaves alone.
    std::vector<int16_t> fill(int32_t frequency, int32_t counter, bool dual, int32_t block = 0)
    {
        CurrentFrequency = frequency;
        SampleCounter = counter;
        dual ? FillDualToneBlock(block) : FillToneBlock(block);
        std::vector<int16_t> out(1103);
        for (int32_t i = 0; i < 1103; ++i) out[size_t(i)] = blockSample(block, i);
        return out;
    }
};

TEST_F(SynthesisTest, KnownSamples)
{
    struct Row {
        int32_t frequency;
        bool dual;
        std::vector<int16_t> first;
    };
    // The last row gives the companion's share of the row above it: sample 1 at 1139 Hz is 15505,
    // of which 11116 is the companion and 4389 the tone.
    const Row rows[] = {
        {1000, false, {0, 7829, 15028, 21014, 25305}},
        {1139, true, {0, 15505, 21426, 15717}},
        {0, true, {0, 11116, 13107, 4337, -7994}},  // the 3300 Hz companion alone
    };
    for (const Row& r : rows) {
        const auto s = fill(r.frequency, 0, r.dual);
        for (size_t i = 0; i < r.first.size(); ++i) EXPECT_EQ(s[i], r.first[i]) << r.frequency << " Hz, sample " << i;
    }
}

TEST_F(SynthesisTest, ConsecutiveBlocksJoinWithoutABreak)
{
    // At 22050 samples a second, 1000 Hz completes 50 cycles at position 1102.5, midway between
    // the two blocks' adjoining samples, so these are equal and opposite. A phase that began again
    // with each block would make the second 0.
    const auto a = fill(1000, 0, false, 0);
    const auto b = fill(1000, 1103, false, 1);
    EXPECT_EQ(a.back(), -3955);
    EXPECT_EQ(b.front(), 3955);
    EXPECT_EQ(SampleCounter, 1103) << "the fills leave the counter to the caller";
}

TEST_F(SynthesisTest, ZeroHertzSingleToneIsSilence)
{
    for (int16_t s : fill(0, 0, false)) ASSERT_EQ(s, 0);
}

TEST_F(SynthesisTest, LevelsStayWithinTheirLimits)
{
    int peakSingle = 0, peakDual = 0;
    for (int32_t counter : {0, 1103 * 199, 1103 * 399}) {
        for (int16_t s : fill(1207, counter, false)) peakSingle = std::max(peakSingle, std::abs(int(s)));
        for (int16_t s : fill(1139, counter, true)) peakDual = std::max(peakDual, std::abs(int(s)));
    }
    // 27852 is 85 percent of the 16-bit peak 32767, and 27524 is 84 percent.
    EXPECT_LE(peakSingle, 27852);
    EXPECT_GT(peakSingle, 27800);
    EXPECT_LE(peakDual, 27524);
}

// The console's fills, through the globals and the pool, give the samples of
// the extended-precision fills (every position is compared in ToneSamples_test).
TEST_F(SynthesisTest, FillsMatchTheExtendedReference)
{
    const int32_t frequencies[] = {0, 316, 430, 700, 890, 1071, 1139, 1207, 1400, 1620, 1683, 2000, 2100, 2227, 2295};
    const int32_t blocks[] = {0, 1, 15, 47, 256, 384, 399};
    int64_t differing = 0, compared = 0;
    for (int32_t f : frequencies) {
        for (int32_t b : blocks) {
            for (bool dual : {false, true}) {
                // `b` sets only the position; the results go to blocks 0 and 1. The reference fill
                // reads the same globals, so the first fill must leave them unchanged.
                CurrentFrequency = f;
                SampleCounter = b * 1103;
                dual ? FillDualToneBlock(0) : FillToneBlock(0);
                dual ? FillDualToneBlockExtended(1) : FillToneBlockExtended(1);
                for (int32_t i = 0; i < 1103; ++i, ++compared)
                    if (blockSample(0, i) != blockSample(1, i)) ++differing;
            }
        }
    }
    EXPECT_EQ(differing, 0) << "of " << compared << " samples";
}

TEST_F(SynthesisTest, PhasesHoldTheLastSample)
{
    CurrentFrequency = 1000;
    SampleCounter = 1103;
    FillDualToneBlock(0);
    // The last of 1103 samples starting at 1103. The phases are not wrapped: 2205 samples are 0.1
    // second, so the tone's is 100 whole turns, about 628.3.
    const double n = 2205;
    EXPECT_DOUBLE_EQ(TonePhase, 1000 * 6.283185307179586 * n / 22050);
    EXPECT_DOUBLE_EQ(PilotPhase, n * 20734.511513692635 / 22050);
}

}  // namespace
}  // namespace talu::test
