// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/Colors.h"

#include <array>
#include <cmath>

namespace talu::platform::ui {

namespace {

constexpr TColor bgr(int r, int g, int b)
{
    return TColor(r) | TColor(g) << 8 | TColor(b) << 16;
}

// Classic desktop values of the system colours, by index (COLOR_SCROLLBAR
// = 0 ... COLOR_BTNHIGHLIGHT = 20), fixed so that every run looks the same.
constexpr std::array<TColor, 21> kSystemColors{
    bgr(200, 200, 200),  // 0 scroll bar
    bgr(0, 0, 0),        // 1 desktop
    bgr(153, 180, 209),  // 2 active caption
    bgr(191, 205, 219),  // 3 inactive caption
    bgr(240, 240, 240),  // 4 menu
    bgr(255, 255, 255),  // 5 window
    bgr(100, 100, 100),  // 6 window frame
    bgr(0, 0, 0),        // 7 menu text
    bgr(0, 0, 0),        // 8 window text
    bgr(0, 0, 0),        // 9 caption text
    bgr(180, 180, 180),  // 10 active border
    bgr(244, 247, 252),  // 11 inactive border
    bgr(171, 171, 171),  // 12 app workspace
    bgr(0, 120, 215),    // 13 highlight
    bgr(255, 255, 255),  // 14 highlight text
    bgr(240, 240, 240),  // 15 button face
    bgr(160, 160, 160),  // 16 button shadow
    bgr(109, 109, 109),  // 17 grey text
    bgr(0, 0, 0),        // 18 button text
    bgr(0, 0, 0),        // 19 inactive caption text
    bgr(255, 255, 255),  // 20 button highlight
};

}  // namespace

bool isSystemColor(TColor color)
{
    return (color & 0xFFFFFF00u) == 0xFF000000u;
}

TColor colorToRGB(TColor color)
{
    if (isSystemColor(color)) {
        const TColor index = color & 0xFF;
        return index < kSystemColors.size() ? kSystemColors[index] : clBlack;
    }
    return color & 0x00FFFFFFu;
}

QColor toQColor(TColor color)
{
    return restingColor(colorToRGB(color));
}

QColor restingColor(TColor color)
{
    return QColor(int(color & 0xFF), int(color >> 8 & 0xFF), int(color >> 16 & 0xFF));
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    auto channel = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

TColor fromQColor(const QColor& color)
{
    return bgr(color.red(), color.green(), color.blue());
}

}  // namespace talu::platform::ui
