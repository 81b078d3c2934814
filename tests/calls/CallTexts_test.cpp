// SPDX-License-Identifier: Apache-2.0
#include "calls/CallTexts.h"

#include <gtest/gtest.h>

#include <string>

using namespace talu::calls;

namespace talu::test {
namespace {

// The texts the window and the decoder show, from the real tables: these
// are what operators read, so every byte counts.
TEST(CallTexts, TextsOfTheRealTables)
{
    const CallModeRow* talu = &kCallModes[0];
    const CallModeRow* sip1 = &kCallModes[1];
    const CallModeRow* dtiv = &kCallModes[3];
    struct Row {
        std::string got;
        const char* expected;
    };
    const Row rows[] = {
        {TransmitText(talu), "PRD-3300"},
        {ReceiveText(talu), "PRM- - - -"},
        {TransmitText(sip1), "PRD-2227/2295"},
        {ReceiveText(dtiv), "PRM-2295/2227"},
        {TransmitText(nullptr), "PRD-2227/2295"},
        {ClearingText(ClearingTone(talu)), "OTB-1139"},
        {ClearingText(ClearingTone(sip1)), "OTB-1071/1207"},
        {ClearingText(ClearingTone(nullptr)), "OTB-1071/1207"},
        {RoleText(1), "DSP-1400"},
        {RoleText(2), "DNC-700"},
        {RoleText(3), "LOK-1000"},
        {RoleText(4), "REM-2100"},
        {RoleText(0), ""},
        {RoleText(5), ""},
        {PairCallText(12, 1241, 1683), " 12 1241/1683"},
        {DtivCallText(1, 3), " 316/585"},
        {GridCaption(11, 7), "11 - 7"},
        {CircularText(11), "Circular 2/11"},
        {KeyDownTones(), "2227/2295"},
        {KeyUpTones(), "2295/2227"},
        {PilotText(), "3300"},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.expected);
}

// A tone names its second frequency only when it switches to it.
TEST(CallTexts, ModeToneNamesTheSecondToneOnlyWhenItSounds)
{
    EXPECT_EQ(ModeToneText({1139, 1139, 31, 31}), "1139");
    EXPECT_EQ(ModeToneText({1500, 1600, 31, 31}), "1500") << "never switches";
    EXPECT_EQ(ModeToneText({1500, 1600, 10, 9}), "1500/1600");
}

}  // namespace
}  // namespace talu::test
