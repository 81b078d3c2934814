// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/Colors.h"

#include <gtest/gtest.h>

using namespace talu::platform::ui;

namespace talu::test {
namespace {

// Checks the conversions between stored TColor values, which keep red in the lowest byte, and Qt's
// QColor. System colours are resolved to real shades, while a plain value has its high byte
// dropped. Resting shades and the mixing of two colours are covered too.
TEST(Colors, PaintedColourOfStoredValues)
{
    struct Case {
        TColor stored;
        QColor painted;
    };
    const Case cases[] = {
        {clBlack, QColor(0, 0, 0)},
        {clWhite, QColor(255, 255, 255)},
        {clMaroon, QColor(128, 0, 0)},
        {clRed, QColor(255, 0, 0)},
        {clGreen, QColor(0, 128, 0)},
        {clLime, QColor(0, 255, 0)},
        {clMoneyGreen, QColor(192, 220, 192)},
        {0x0A38C2, QColor(194, 56, 10)},    // red in the lowest byte
        {0x10805840, QColor(64, 88, 128)},  // high byte ignored
        {0x01234672, QColor(114, 70, 35)},
        {clInactiveCaption, QColor(191, 205, 219)},
        {clBtnFace, QColor(240, 240, 240)},
        {0xFF0000FF, QColor(0, 0, 0)},  // no such system colour
    };
    for (const auto& c : cases) EXPECT_EQ(toQColor(c.stored), c.painted) << std::hex << c.stored;
}

TEST(Colors, ResolvingAndRestingBytes)
{
    EXPECT_EQ(colorToRGB(clBtnFace), 0xF0F0F0u);
    // The bytes read blue, green, red: 0xDB, 0xCD, 0xBF is QColor(191, 205, 219).
    EXPECT_EQ(colorToRGB(clInactiveCaption), 0xDBCDBFu);
    EXPECT_EQ(colorToRGB(0x10805840), 0x805840u);
    EXPECT_TRUE(isSystemColor(clBtnFace));
    EXPECT_FALSE(isSystemColor(0xFF8C8C)) << "a plain colour with a high red byte";
    // A high byte of 0xFF alone does not make a system colour.
    EXPECT_FALSE(isSystemColor(0xFF000100));
    // Resting shades read the three bytes even of a system colour value.
    EXPECT_EQ(restingColor(clBtnFace), QColor(15, 0, 0));
    // 64 is 0x40 and goes lowest, then 88 as 0x58 and 128 as 0x80.
    EXPECT_EQ(fromQColor(QColor(64, 88, 128)), 0x805840u);
}

TEST(Colors, MixRoundsPerChannel)
{
    // Halfway is 127.5, which has to round up to 128; cutting off would give 127.
    EXPECT_EQ(mix(QColor(0, 0, 0), QColor(255, 255, 255), 0.5), QColor(128, 128, 128));
    // Weight 0 gives the first colour and weight 1 the second, both unchanged.
    EXPECT_EQ(mix(QColor(10, 20, 30), QColor(0, 0, 0), 0.0), QColor(10, 20, 30));
    EXPECT_EQ(mix(QColor(10, 20, 30), QColor(200, 100, 0), 1.0), QColor(200, 100, 0));
}

}  // namespace
}  // namespace talu::test
