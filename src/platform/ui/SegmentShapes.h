// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QChar>

#include <cstdint>

namespace talu::platform::ui {

enum TSegmentsType { stSixteen, stSeven };

// Segment bits of a sixteen-segment cell. The top and bottom bars and the
// middle bar are split in halves (1: left, 2: right); H, J, K, M are the
// diagonals from the centre to the upper-left, upper-right, lower-left and
// lower-right corners; I and L the upper and lower centre verticals.
namespace sixteen {
inline constexpr uint32_t A1 = 1u << 0, A2 = 1u << 1, B = 1u << 2, C = 1u << 3;
inline constexpr uint32_t D2 = 1u << 4, D1 = 1u << 5, E = 1u << 6, F = 1u << 7;
inline constexpr uint32_t G1 = 1u << 8, G2 = 1u << 9, H = 1u << 10, I = 1u << 11;
inline constexpr uint32_t J = 1u << 12, K = 1u << 13, L = 1u << 14, M = 1u << 15;
inline constexpr int kCount = 16;
}  // namespace sixteen

// Segment bits of a seven-segment cell: a top, b upper right, c lower right,
// d bottom, e lower left, f upper left, g middle.
namespace seven {
inline constexpr uint32_t a = 1u << 0, b = 1u << 1, c = 1u << 2, d = 1u << 3;
inline constexpr uint32_t e = 1u << 4, f = 1u << 5, g = 1u << 6;
inline constexpr int kCount = 7;
}  // namespace seven

// Marks shared by both cell types: the decimal point and the two dots of a
// colon.
inline constexpr uint32_t kDecimalPoint = 1u << 16;
inline constexpr uint32_t kColonUpper = 1u << 17;
inline constexpr uint32_t kColonLower = 1u << 18;

// The segments that a character lights in a cell of the given type, or 0
// when the type's character set has no shape for it (the space included).
uint32_t segmentShape(TSegmentsType type, QChar ch);

}  // namespace talu::platform::ui
