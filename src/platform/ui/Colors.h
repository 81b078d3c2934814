// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QColor>

#include <cstdint>

namespace talu::platform::ui {

// A colour value as the console's tables give it: the low 24 bits are
// 0x00BBGGRR (red in the lowest byte); 0xFF0000nn names system colour nn.
using TColor = uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clWhite = 0xFFFFFF;

inline constexpr TColor clActiveCaption = 0xFF000002;
inline constexpr TColor clInactiveCaption = 0xFF000003;
inline constexpr TColor clWindow = 0xFF000005;
inline constexpr TColor clWindowText = 0xFF000008;
inline constexpr TColor clBtnFace = 0xFF00000F;
inline constexpr TColor clBtnShadow = 0xFF000010;
inline constexpr TColor clGrayText = 0xFF000011;
inline constexpr TColor clBtnText = 0xFF000012;
inline constexpr TColor clBtnHighlight = 0xFF000014;

// True for 0xFF0000nn.
bool isSystemColor(TColor color);

// Resolves a system colour to its fixed classic RGB value as a plain
// 0x00BBGGRR number (an unknown system index gives black); any other value
// comes back with its high byte cleared.
TColor colorToRGB(TColor color);

// The colour the painting uses for a stored value. System colours are
// resolved as colorToRGB does. For other values the high byte is ignored:
// the Windows painting would read 0x01 as a palette index and 0x10 as
// undefined bits; here such a value paints as its three colour bytes, so a
// pressed button face shows the same RGB as its resting base colour.
QColor toQColor(TColor color);

// The colour made from the three colour bytes alone (red, green, blue),
// whatever the high byte says; the base of every resting button shade.
QColor restingColor(TColor color);

// a moved towards b by t (0: a, 1: b), channel by channel, rounded.
QColor mix(const QColor& a, const QColor& b, double t);

// The inverse for plain colours: 0x00BBGGRR from a QColor's RGB.
TColor fromQColor(const QColor& color);

}  // namespace talu::platform::ui
