// SPDX-License-Identifier: Apache-2.0
#include "platform/components/ToneRoutine.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <numbers>
#include <vector>

using namespace talu::platform::components;

namespace talu::test {
namespace {

// Checks the tone and timing arithmetic on its own, without devices or threads. makeTone() fills a
// buffer with a cosine and moves the caller's phase on, so successive calls join into one wave;
// the tests compare samples, the carried phase and the silence given for rejected parameters.
// generatorInterval() is checked for its rounding.
constexpr float kPilotRatio = float(3300.0 / 22050.0);

TEST(ToneRoutine, FirstSamplesAreTruncatedTowardZero)
{
    std::vector<int16_t> buffer(1024);
    float phase = 0.0f;
    ASSERT_TRUE(makeTone(buffer, 20000, kPilotRatio, phase));
    // -6098.98 must give -6098, -213.71 must give -213.
    const std::vector<int16_t> expected{20000, 11790, -6098, -18981, -16280, -213, 16028, 19111};
    // Sample 0 is 20000 x cos(0) = 20000. Rounding to nearest would give -6099 and -214 in the
    // third and sixth places.
    EXPECT_EQ(std::vector<int16_t>(buffer.begin(), buffer.begin() + 8), expected);
}

TEST(ToneRoutine, PhaseCarriesOverWithoutAJump)
{
    std::vector<int16_t> first(1024), second(1024);
    float phase = 0.0f;
    makeTone(first, 20000, kPilotRatio, phase);
    // 1024 samples at 0.14966 cycles each make 153.2517 cycles, and the leftover 0.2517 x 2 pi is
    // 1.5814.
    EXPECT_NEAR(phase, 1.58144f, 1e-5f);
    makeTone(second, 20000, kPilotRatio, phase);
    EXPECT_EQ(second[0], -212);

    // Over many buffers the carried float phase stays within a unit or two
    // of the exact continuous wave.
    float carried = 0.0f;
    std::vector<int16_t> buffer(1024);
    for (int b = 0; b < 200; ++b) {
        makeTone(buffer, 20000, kPilotRatio, carried);
        EXPECT_GE(carried, 0.0f);
        // Compared as double because the float nearest to 2 pi lies slightly above it. A phase
        // outside this range would make the next makeTone() call fail and give silence.
        EXPECT_LT(double(carried), 2 * std::numbers::pi);
    }
    // Uses the float ratio, not 3300 / 22050 in double, so that only the drift of the carried
    // phase over 204800 samples is measured.
    const double exact = 20000.0 * std::cos(2 * std::numbers::pi * double(kPilotRatio) * 1024.0 * 200.0);
    makeTone(buffer, 20000, kPilotRatio, carried);
    EXPECT_NEAR(buffer[0], exact, 2.0);
}

struct BadParameters {
    const char* name;
    int16_t amplitude;
    float ratio;
    float phase;
};

void PrintTo(const BadParameters& c, std::ostream* os)
{
    *os << c.name;
}

class ToneRoutineChecks : public ::testing::TestWithParam<BadParameters> {};

TEST_P(ToneRoutineChecks, FailedCheckGivesSilenceAndKeepsThePhase)
{
    const auto& p = GetParam();
    // Filled with 7 so that the zeros have to be written by makeTone(), not left over.
    std::vector<int16_t> buffer(64, 7);
    float phase = p.phase;
    EXPECT_FALSE(makeTone(buffer, p.amplitude, p.ratio, phase));
    EXPECT_EQ(buffer, std::vector<int16_t>(64, 0));
    EXPECT_EQ(phase, p.phase);
}

// Each case breaks one rule and keeps the other values valid. The upper limits are themselves
// excluded: a ratio of exactly 0.5 fails, as does a phase of 2 pi.
INSTANTIATE_TEST_SUITE_P(Cases, ToneRoutineChecks,
                         ::testing::Values(BadParameters{"zeroAmplitude", 0, kPilotRatio, 0.0f},
                                           BadParameters{"negativeAmplitude", -1, kPilotRatio, 0.0f},
                                           BadParameters{"ratioAtNyquist", 20000, 0.5f, 0.0f},
                                           BadParameters{"negativeRatio", 20000, -0.01f, 0.0f},
                                           BadParameters{"negativePhase", 20000, kPilotRatio, -0.01f},
                                           BadParameters{"phaseAtTwoPi", 20000, kPilotRatio, 6.2831855f}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(ToneRoutine, ZeroRatioPassesAndHoldsTheStartValue)
{
    std::vector<int16_t> buffer(16);
    float phase = 0.0f;
    EXPECT_TRUE(makeTone(buffer, 32767, 0.0f, phase));
    EXPECT_EQ(buffer, std::vector<int16_t>(16, 32767));
    EXPECT_EQ(phase, 0.0f);
}

struct IntervalCase {
    uint32_t sampleRate;
    uint32_t bufferSize;
    // In units of 100 ns: 464399 is 46.4399 ms.
    int64_t interval;
};

// This suite has no name generator, so its cases are merely numbered and this text tells them
// apart in a failure.
void PrintTo(const IntervalCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz / " << c.bufferSize;
}

class GeneratorInterval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(GeneratorInterval, RoundsHalfToEven)
{
    EXPECT_EQ(generatorInterval(GetParam().sampleRate, GetParam().bufferSize), GetParam().interval);
}

// The second case also pins the numerator: 10^7 / 6 would round to 1666667. The last is no tie, as
// 232199.52 simply rounds up.
INSTANTIATE_TEST_SUITE_P(Cases, GeneratorInterval,
                         ::testing::Values(IntervalCase{22050, 1024, 464399},  // numerator 9999999, not 10^7
                                           IntervalCase{6, 1, 1666666},        // 1666666.5 goes down to even
                                           IntervalCase{2, 1, 5000000},        // 4999999.5 goes up to even
                                           IntervalCase{44100, 1024, 232200}));

}  // namespace
}  // namespace talu::test
