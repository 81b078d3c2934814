// SPDX-License-Identifier: Apache-2.0
#include "tones/Audio.h"

#include "support/ToneFixture.h"
#include "tones/Synthesis.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace talu::tones;
using talu::platform::audio::kHeaderPrepared;
using talu::platform::audio::kResultBadFormat;

namespace talu::test {
namespace {

// Checks sample conversion, the wave format, the block pool, playback, and what reset, close and a
// failed open leave behind. The playback tests set CurrentFrequency and SampleCounter, fill and
// submit blocks, then step the virtual card by hand and read back its line. ToneOutputTest cases
// start with the output open; FailedOpenTest has only the card, so that it can make the open
// itself fail.
TEST(PutSample, ConvertsWithTiesToEvenAndNoClipping)
{
    struct Row {
        double x;
        uint8_t lo, hi;
    };
    const Row rows[] = {
        {0.85, 0xCC, 0x6C},   // 27852
        {-0.85, 0x34, 0x93},  // -27852
        {0.0, 0x00, 0x00},
        {1.0, 0xFF, 0x7F},   // 32767
        {-1.0, 0x01, 0x80},  // -32767, never -32768
        // Exact half-way products in extended precision go to the even one.
        {0.5, 0x00, 0x40},                  // 16383.5 -> 16384
        {-0.5, 0x00, 0xC0},                 // -16383.5 -> -16384
        {0.48437452314828944, 0x00, 0x3E},  // 15871.5 -> 15872
        {0.3, 0x66, 0x26},                  // 9830.1 -> 9830
    };
    for (const Row& r : rows) {
        // The 0x55 filler shows stray writes. Index 1 must land in bytes 2 and 3, low byte first:
        // 27852 is 0x6CCC, stored as CC, 6C.
        char mem[4] = {0x55, 0x55, 0x55, 0x55};
        PutSample(mem, 1, r.x);
        EXPECT_EQ(uint8_t(mem[2]), r.lo) << r.x;
        EXPECT_EQ(uint8_t(mem[3]), r.hi) << r.x;
        EXPECT_EQ(uint8_t(mem[0]), 0x55) << "sample 0 untouched";
    }
}

TEST(ToneFormat, IsMono16BitAt22050)
{
    InitToneFormat();
    EXPECT_EQ(SampleRate, 22050);
    EXPECT_EQ(ToneFormat.wFormatTag, 1);
    EXPECT_EQ(ToneFormat.nChannels, 1);
    EXPECT_EQ(ToneFormat.nSamplesPerSec, 22050u);
    // 22050 samples of 2 bytes each make 44100 bytes a second.
    EXPECT_EQ(ToneFormat.nAvgBytesPerSec, 44100u);
    EXPECT_EQ(ToneFormat.nBlockAlign, 2);
    EXPECT_EQ(ToneFormat.wBitsPerSample, 16);
    EXPECT_EQ(ToneFormat.cbSize, 0);
}

class ToneOutputTest : public ToneOutputFixture {};

TEST_F(ToneOutputTest, PoolAfterOpenHas400PreparedBlocks)
{
    // 2206 bytes hold 1103 samples of 2 bytes, about 50 ms at 22050 Hz.
    EXPECT_EQ(BlockBytes, 2206);
    EXPECT_EQ(ToneBlocks.size(), 400u);
    for (const auto& block : ToneBlocks) {
        EXPECT_NE(block.lpData, nullptr);
        EXPECT_EQ(block.dwBufferLength, 2206u);
        EXPECT_EQ(block.dwLoops, 1u);
        EXPECT_EQ(block.dwUser, 0u);
        EXPECT_EQ(block.dwBytesRecorded, 0u);
        EXPECT_TRUE(block.dwFlags & kHeaderPrepared);
    }
    EXPECT_EQ(card->openOutputs("Tone output"), 1u);
}

TEST_F(ToneOutputTest, BlocksPlayInOrderWithoutGapsAndResetCutsTheQueue)
{
    CurrentFrequency = 1000;
    SampleCounter = 0;
    for (int32_t b = 0; b < 3; ++b) {
        FillToneBlock(b);
        SubmitToneBlock(b);
        // Advances by one block's samples, so the next fill carries the wave on. The comparison
        // below counts n straight through the block boundary and would fail if the phase
        // restarted.
        SampleCounter += 1103;
    }
    EXPECT_EQ(ToneBlocksInFlight(), 3);
    // 2216 frames: two whole blocks and ten samples of the third. Two blocks therefore count as
    // played, and the reset below cuts the third while it is sounding.
    card->step(2 * 1103 + 10);
    const auto rows = card->playedBlocks("Tone output");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].header, &ToneBlocks[0]);
    EXPECT_EQ(rows[1].header, &ToneBlocks[1]);
    EXPECT_EQ(rows[1].startFrame, rows[0].endFrame);
    const auto line = card->line();
    // A difference of 1 is allowed because idealSample computes in plain double and may round the
    // other way.
    for (int32_t n = 0; n < 2 * 1103 + 10; ++n) ASSERT_NEAR(line[size_t(n)], idealSample(1000, n, false), 1) << n;

    WaveOutHandle->reset();
    EXPECT_EQ(ToneBlocksInFlight(), 0);
    // Taken after the reset, so the line read from here on holds only what followed the cut.
    const uint64_t cutAt = card->now();
    card->step(500);
    for (int16_t s : card->line(cutAt)) ASSERT_EQ(s, 0);
}

TEST_F(ToneOutputTest, CloseStopsWhateverIsQueued)
{
    CurrentFrequency = 700;
    SampleCounter = 0;
    FillToneBlock(0);
    SubmitToneBlock(0);
    // Only 100 of the block's 1103 samples have played, so the output is closed in the middle of a
    // block.
    card->step(100);
    CloseToneOutput();
    EXPECT_EQ(card->openOutputs("Tone output"), 0u);
    EXPECT_EQ(ToneBlocks[0].lpData, nullptr);
    const uint64_t at = card->now();
    card->step(100);
    for (int16_t s : card->line(at)) ASSERT_EQ(s, 0);
    ASSERT_EQ(OpenToneOutput(), 0);  // the fixture closes again
}

class FailedOpenTest : public VirtualCardFixture {};

TEST_F(FailedOpenTest, AllocatesNothingAndCloseIsHarmless)
{
    InitToneFormat();
    // Must come before the open, which is the call meant to meet this error.
    card->failOpens(kResultBadFormat);
    EXPECT_EQ(OpenToneOutput(), -2);
    for (const auto& block : ToneBlocks) {
        EXPECT_EQ(block.lpData, nullptr);
        EXPECT_EQ(block.dwFlags & kHeaderPrepared, 0u);
    }
    // The event exists even after a failed open, so the first close still has something to
    // release; the second shows that closing again is accepted.
    EXPECT_NE(BlockDoneEvent, nullptr);
    CloseToneOutput();
    CloseToneOutput();
    EXPECT_EQ(BlockDoneEvent, nullptr);
    EXPECT_EQ(card->openOutputs("Tone output"), 0u);
}

}  // namespace
}  // namespace talu::test
