// SPDX-License-Identifier: Apache-2.0
#pragma once

// Where the console's window shows its buttons, in client coordinates: the
// centre of each, for the tests that click the built program under X.

#include <array>
#include <cstddef>

namespace talu::test {

struct Point {
    int x;
    int y;
};

// Call button n (1..30).
inline Point callButton(int n)
{
    constexpr std::array<int, 5> kColumnLeft = {36, 158, 280, 400, 520};
    return {kColumnLeft[size_t((n - 1) / 6)] + 89 / 2, 288 + 32 * ((n - 1) % 6) + 33 / 2};
}

// Mode 0..3's button.
inline Point modeButton(int mode)
{
    constexpr std::array<int, 4> kLeft = {36, 160, 332, 499};
    constexpr std::array<int, 4> kWidth = {110, 150, 150, 110};
    return {kLeft[size_t(mode)] + kWidth[size_t(mode)] / 2, 240 + 33 / 2};
}

// The DTIV grid's button of numbers a and b (mode DTIV).
inline Point gridButton(int a, int b)
{
    return {3 + 8 + 55 * (a - 1) + 55 / 2, 278 + 4 + 23 * (b - 1) + 23 / 2};
}

// A button of the bottom row, by its left edge and width.
inline Point bottomRow(int left, int width)
{
    return {left + width / 2, 496 + 33 / 2};
}

}  // namespace talu::test
