// SPDX-License-Identifier: Apache-2.0
#include "calls/CallTables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace talu::calls;

namespace talu::test {
namespace {

struct ModeTables {
    int mode;
    const std::array<int32_t, 31>& first;
    const std::array<int32_t, 31>& second;
    const std::array<const char*, 31>& captions;
    int32_t numberBase;  // tone number n is numberBase + 34 n Hz
};

const ModeTables kModes[] = {
    {0, PairCodesFirst, PairCodesSecond, Mode0Captions, 969},
    {1, PairCodesFirst, PairCodesSecond, Mode1Captions, 1003},
    {2, Sip2CodesFirst, Sip2CodesSecond, Mode2Captions, 1003},
};

bool sendsNothing(const char* caption)
{
    return std::string(caption) == " - ";
}

// Every caption names its two tones by their numbers on the 34 Hz raster of
// its mode; buttons that send nothing read " - " and have no usable codes
// in that mode.
TEST(CallTables, CaptionsNameTheTonesTheButtonSends)
{
    for (const ModeTables& m : kModes) {
        for (int i = 1; i <= 30; ++i) {
            SCOPED_TRACE("mode " + std::to_string(m.mode) + " button " + std::to_string(i));
            const char* caption = m.captions[size_t(i)];
            if (sendsNothing(caption)) {
                // Mode 0 keeps codes for 27 and 28 but disables them; mode 2
                // has none for 29 and 30.
                if (m.mode == 2) {
                    EXPECT_EQ(m.first[size_t(i)], 0);
                }
                continue;
            }
            const int32_t c1 = m.first[size_t(i)], c2 = m.second[size_t(i)];
            ASSERT_GE(c1, 1);
            ASSERT_LE(c1, 10);
            ASSERT_GE(c2, 1);
            ASSERT_LE(c2, 10);
            EXPECT_NE(c1, c2);
            int n1 = 0, n2 = 0;
            ASSERT_EQ(std::sscanf(caption, "%d - %d", &n1, &n2), 2) << caption;
            EXPECT_EQ(m.numberBase + 34 * n1, ToneFrequencies[size_t(c1)]) << caption;
            EXPECT_EQ(m.numberBase + 34 * n2, ToneFrequencies[size_t(c2)]) << caption;
        }
    }
}

TEST(CallTables, DisabledButtonsPerMode)
{
    struct Row {
        int mode;
        std::vector<int> silent;
    };
    const Row rows[] = {{0, {27, 28}}, {1, {29, 30}}, {2, {29, 30}}};
    for (const Row& r : rows) {
        std::vector<int> silent;
        for (int i = 1; i <= 30; ++i)
            if (sendsNothing(kModes[r.mode].captions[size_t(i)])) silent.push_back(i);
        EXPECT_EQ(silent, r.silent) << "mode " << r.mode;
    }
}

TEST(CallTables, ModesZeroAndOneUseOnlySixCodes)
{
    for (int i = 1; i <= 30; ++i)
        for (int32_t c : {PairCodesFirst[size_t(i)], PairCodesSecond[size_t(i)]})
            EXPECT_TRUE(c == 1 || c == 2 || c == 3 || c == 6 || c == 9 || c == 10) << i;
}

TEST(CallTables, DtivNumbers)
{
    const int32_t expected[] = {430, 316, 430, 585, 795, 1080, 1470, 2000, 890, 1215, 1360, 1620};
    for (int k = 0; k <= 11; ++k) EXPECT_EQ(DtivFrequency(k), expected[k]) << k;
}

}  // namespace
}  // namespace talu::test
