// SPDX-License-Identifier: Apache-2.0
#include "monitor/FrequencyText.h"

#include <gtest/gtest.h>

#include <limits>

using talu::monitor::frequencyText;

namespace talu::test {
namespace {

// Checks the text made from a frequency: each row pairs a double with the exact string expected,
// and one parameterized test compares the two. Ties go to the even neighbour, so 2.5 gives 2 while
// 3.5 gives 4, and not-a-number and both infinities read as 0.
struct RoundingCase {
    double frequency;
    const char* text;
};

class FrequencyTextTest : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(FrequencyTextTest, RoundsToTheNearestWholeHertzHalvesToEven)
{
    // The input is added to the failure message because rows can share one expected text: 0.0 and
    // 0.5 both give 0.
    EXPECT_EQ(frequencyText(GetParam().frequency), QString::fromLatin1(GetParam().text))
        << "for " << GetParam().frequency;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Readings, FrequencyTextTest,
    ::testing::Values(RoundingCase{5512.5, "5512"},          // bin 64: a tie, down to even
                      RoundingCase{1033.59375, "1034"},      // bin 12
                      RoundingCase{10938.8671875, "10939"},  // bin 127, the largest reading
                      RoundingCase{86.1328125, "86"},        // bin 1
                      RoundingCase{0.0, "0"}, RoundingCase{0.5, "0"}, RoundingCase{1.5, "2"},
                      RoundingCase{2.5, "2"}, RoundingCase{3.5, "4"}, RoundingCase{99999.4, "99999"},
                      RoundingCase{-0.4, "0"},  // never "-0"
                      RoundingCase{std::numeric_limits<double>::quiet_NaN(), "0"},
                      RoundingCase{kInf, "0"}, RoundingCase{-kInf, "0"}));
// clang-format on

}  // namespace
}  // namespace talu::test
