// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/Fonts.h"

#include <QFontInfo>
#include <gtest/gtest.h>

using namespace talu::platform::ui;

namespace talu::test {
namespace {

// The stand-in families must really be installed, or Qt silently picks
// another font with other metrics.
TEST(Fonts, WindowsFamiliesMapToInstalledStandIns)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Verdana", "DejaVu Sans"},
        {"MS Sans Serif", "DejaVu Sans"},
        {"Arial", "Liberation Sans"},
    };
    for (const auto& [windows, standIn] : cases) {
        const QFont font = makeFont(windows, 13);
        EXPECT_EQ(font.family(), standIn);
        EXPECT_EQ(QFontInfo(font).family(), standIn) << "installed?";
        EXPECT_EQ(font.pixelSize(), 13);
    }
    EXPECT_EQ(fontFamilyFor("Liberation Mono"), "Liberation Mono");
    EXPECT_TRUE(makeFont("Arial", 19, true).bold());
    EXPECT_FALSE(makeFont("Verdana", 13).bold());
}

}  // namespace
}  // namespace talu::test
