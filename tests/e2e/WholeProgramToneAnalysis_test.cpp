// SPDX-License-Identifier: Apache-2.0
// The measurements that judge the whole-program recordings must tell a
// call's tone from its neighbours 34 Hz away, a tone a few hertz off, a
// block that straddles a switch, and a dual tone from a single one; and
// must find where sound starts and stops.

#include "support/PulseSignal.h"
#include "support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace talu::test {
namespace {

// One block lasts 1103 / 22050 s, about 50 ms. Tones 34 Hz apart drift only about 1.7 cycles from
// each other in that time, so the neighbour cases test a narrow margin.
constexpr size_t kBlock = 1103;
constexpr uint32_t kRate = 22050;

// Each part gets amplitude 0.42, so the peaks add up to at most 0.84 of full scale and the sum
// still fits int16_t. Two parts at the 0.85 used for single tones would overflow the narrowing
// cast.
std::vector<int16_t> dual(double f, double companion, size_t count)
{
    const auto a = sineSamples(f, 0.42, count, kRate);
    const auto b = sineSamples(companion, 0.42, count, kRate);
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = int16_t(a[i] + b[i]);
    return out;
}

// Half a block at one frequency, half at another, as at a badly placed
// switch point.
std::vector<int16_t> straddling(double first, double second)
{
    auto out = sineSamples(first, 0.85, kBlock / 2, kRate);
    // The halves are 551 and 552 samples, because 1103 is odd; subtracting keeps the total at
    // exactly one block. The last argument starts the second tone at sample 551 of its own wave
    // instead of at phase 0.
    const auto rest = sineSamples(second, 0.85, kBlock - kBlock / 2, kRate, kBlock / 2);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// In `expected` the second number is the companion tone in Hz, and 0 means the block must hold a
// single tone.
struct ToneCase {
    const char* what;
    std::vector<int16_t> samples;
    BlockTone expected;
    bool matches;
};

class ToneMismatchTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneMismatchTest, judgesOneBlock)
{
    const auto& c = GetParam();
    const auto why = toneMismatch(c.samples, c.expected);
    // An empty string means the block matches; otherwise it holds the reason. Only emptiness is
    // checked, so the wording of reasons can change freely.
    if (c.matches)
        EXPECT_EQ(why, "");
    else
        EXPECT_NE(why, "");
}

// The pairs of cases fix the tolerance from both sides: 1.5 Hz off must pass and 4 Hz off must
// fail. The start index 16545 is 15 * 1103, a block that begins after fifteen others and so not at
// phase 0.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ToneMismatchTest,
    ::testing::Values(
        ToneCase{"the tone itself", sineSamples(1207, 0.85, kBlock, kRate), {1207, 0}, true},
        ToneCase{"lowest DTIV tone", sineSamples(316, 0.85, kBlock, kRate), {316, 0}, true},
        ToneCase{"pilot at its level", sineSamples(3300, 20000.0 / 32767, kBlock, kRate, 0, 1.5708), {3300, 0}, true},
        ToneCase{"mid-sequence phase", sineSamples(1479, 0.85, kBlock, kRate, 16545), {1479, 0}, true},
        ToneCase{"neighbour 34 Hz up", sineSamples(1241, 0.85, kBlock, kRate), {1207, 0}, false},
        ToneCase{"neighbour 34 Hz down", sineSamples(1207, 0.85, kBlock, kRate), {1241, 0}, false},
        ToneCase{"1.5 Hz off", sineSamples(1208.5, 0.85, kBlock, kRate), {1207, 0}, true},
        ToneCase{"4 Hz off", sineSamples(1211, 0.85, kBlock, kRate), {1207, 0}, false},
        ToneCase{"straddles a switch", straddling(1207, 1479), {1207, 0}, false},
        ToneCase{"straddles a switch, second tone", straddling(1207, 1479), {1479, 0}, false},
        ToneCase{"silence", std::vector<int16_t>(kBlock, 0), {1207, 0}, false},
        ToneCase{"dual as dual", dual(1139, 3300, kBlock), {1139, 3300}, true},
        ToneCase{"dual as its tone alone", dual(1139, 3300, kBlock), {1139, 0}, false},
        ToneCase{"single as dual", sineSamples(1139, 0.85, kBlock, kRate), {1139, 3300}, false},
        ToneCase{"dual with another tone", dual(1071, 3300, kBlock), {1139, 3300}, false},
        ToneCase{"pilot alone as dual", sineSamples(3300, 0.85, kBlock, kRate), {1139, 3300}, false}),
    [](const auto& paramInfo) {
        std::string name = paramInfo.param.what;
        // GoogleTest accepts only letters, digits and underscores here, and names must stay
        // distinct after the replacement: "1.5 Hz off" becomes "1_5_Hz_off". The cast matters
        // because isalnum is undefined for negative char values.
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

TEST(ZeroCrossingFrequencyTest, isExactForCleanTonesAndAbsentForSilence)
{
    // Starting at sample 777 puts the block's edges at arbitrary phases, so the result cannot
    // depend on whole cycles: 316 Hz fits only about 15.8 of them into a block.
    for (const double f : {316.0, 1071.0, 1683.0, 2227.0, 3300.0}) {
        const auto measured = zeroCrossingFrequency(sineSamples(f, 0.85, kBlock, kRate, 777));
        ASSERT_TRUE(measured) << f;
        EXPECT_NEAR(*measured, f, 0.2);
    }
    EXPECT_FALSE(zeroCrossingFrequency(std::vector<int16_t>(kBlock, 0)));
}

struct RunCase {
    const char* what;
    // Positions count samples from the start of the joined pieces, and a run's end is exclusive:
    // 50 quiet then 200 sounding samples give 50 to 250.
    std::vector<std::pair<size_t, bool>> pieces;  // length, sounding
    size_t from;
    std::optional<SoundRun> expected;
};

std::vector<int16_t> pieces(const std::vector<std::pair<size_t, bool>>& parts)
{
    std::vector<int16_t> out;
    // A constant 1000 has no zeros of its own, so the only quiet samples are the ones a case asks
    // for and the expected bounds are exact.
    for (const auto& [length, sounding] : parts) out.insert(out.end(), length, sounding ? int16_t(1000) : int16_t(0));
    return out;
}

class NextSoundRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(NextSoundRunTest, findsTheStretch)
{
    const auto& c = GetParam();
    // With a limit of 100 quiet samples, 99 are bridged (200 + 99 + 10 ends at 309) or, at the end
    // of the recording, leave the run open, while exactly 100 close it.
    const auto run = nextSoundRun(pieces(c.pieces), c.from, 100);
    // Once both sides agree on having a value, the early return covers the empty case and the
    // dereferences below are valid.
    ASSERT_EQ(run.has_value(), c.expected.has_value());
    if (!run) return;
    EXPECT_EQ(run->begin, c.expected->begin);
    EXPECT_EQ(run->end, c.expected->end);
    EXPECT_EQ(run->closed, c.expected->closed);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Recordings, NextSoundRunTest,
    ::testing::Values(RunCase{"silence", {{500, false}}, 0, std::nullopt},
                      RunCase{"closed by silence", {{50, false}, {200, true}, {100, false}}, 0, SoundRun{50, 250, true}},
                      RunCase{"short pause inside", {{200, true}, {99, false}, {10, true}, {150, false}}, 0,
                              SoundRun{0, 309, true}},
                      RunCase{"still sounding", {{10, false}, {200, true}, {99, false}}, 0, SoundRun{10, 210, false}},
                      RunCase{"from after the first", {{100, true}, {100, false}, {30, true}, {100, false}}, 150,
                              SoundRun{200, 230, true}}),
    [](const auto& paramInfo) {
        // Replacing spaces is enough while the descriptions hold only letters and spaces; other
        // punctuation would make an invalid test name.
        std::string name = paramInfo.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });
// clang-format on

}  // namespace
}  // namespace talu::test
