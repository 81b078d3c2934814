// SPDX-License-Identifier: Apache-2.0
#pragma once

// The constant tables behind the call buttons. Plain data, no toolkit: the
// window, the call sequences and the decoder read them. Every table is
// indexed from 1 as the operators count; element 0 is unused.

#include <array>
#include <cstddef>
#include <cstdint>

namespace talu::calls {

// Entries 1..10: the selective-call tones (tone code k selects entry k).
// Entries 11..22: the DTIV frequencies (DTIV number k is entry 11 + k).
// clang-format off
inline constexpr std::array<int32_t, 23> ToneFrequencies = {
    0,
    1071, 1207, 1241, 1309, 1411, 1479, 1547, 1581, 1649, 1683,
    430, 316, 430, 585, 795, 1080, 1470, 2000, 890, 1215, 1360, 1620,
};
// clang-format on

// The frequency of DTIV number k (0..11).
constexpr int32_t DtivFrequency(int32_t k)
{
    return ToneFrequencies[std::size_t(11 + k)];
}

// Tone codes of call buttons 1..30: modes 0 and 1 ...
// clang-format off
inline constexpr std::array<int32_t, 31> PairCodesFirst = {
    0,
    1, 1, 1, 2, 2, 2, 2, 3, 3, 3,
    3, 3, 6, 6, 6, 6, 9, 9, 9, 9,
    9, 10, 10, 10, 10, 10, 1, 6, 1, 2,
};
inline constexpr std::array<int32_t, 31> PairCodesSecond = {
    0,
    3, 9, 10, 3, 6, 9, 10, 1, 2, 6,
    9, 10, 2, 3, 9, 10, 1, 2, 3, 6,
    10, 1, 2, 3, 6, 9, 6, 1, 2, 1,
};
// clang-format on
// ... and mode 2 (buttons 29 and 30 send nothing there).
// clang-format off
inline constexpr std::array<int32_t, 31> Sip2CodesFirst = {
    0,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 5, 5,
    5, 5, 5, 5, 4, 4, 4, 4, 0, 0,
};
inline constexpr std::array<int32_t, 31> Sip2CodesSecond = {
    0,
    1, 2, 3, 4, 5, 6, 8, 9, 10, 1,
    2, 3, 4, 5, 6, 7, 9, 10, 1, 2,
    3, 6, 9, 10, 2, 6, 7, 10, 0, 0,
};
// clang-format on

// Captions of call buttons 1..30 in modes 0, 1 and 2 (UTF-8).
// clang-format off
inline constexpr std::array<const char*, 31> Mode0Captions = {
    "",
    "3 - 8", "3 - 20", "3 - 21", "7 - 8", "7 - 15", "7 - 20", "7 - 21", "8 - 3", "8 - 7", "8 - 15",
    "8 - 20", "8 - 21", "15 - 7", "15 - 8", "15 - 20", "15 - 21", "20 - 3", "20 - 7", "20 - 8", "20 - 15",
    "20 - 21", "21 - 3", "21 - 7", "21 - 8", "21 - 15", "21 - 20", " - ", " - ", "3 - 7", "7 - 3",
};
inline constexpr std::array<const char*, 31> Mode1Captions = {
    "",
    "2 - 7", "2 - 19", "2 - 20", "6 - 7", "6 - 14", "6 - 19", "6 - 20", "7 - 2", "7 - 6", "7 - 14",
    "7 - 19", "7 - 20", "14 - 6", "14 - 7", "14 - 19", "14 - 20", "19 - 2", "19 - 6", "19 - 7", "19 - 14",
    "19 - 20", "20 - 2", "20 - 6", "20 - 7", "20 - 14", "20 - 19", "2 - 14", "14 - 2", " - ", " - ",
};
inline constexpr std::array<const char*, 31> Mode2Captions = {
    "",
    "16 - 2", "16 - 6", "16 - 7", "16 - 9", "16 - 12", "16 - 14", "16 - 17", "16 - 19", "16 - 20", "17 - 2",
    "17 - 6", "17 - 7", "17 - 9", "17 - 12", "17 - 14", "17 - 16", "17 - 19", "17 - 20", "12 - 2", "12 - 6",
    "12 - 7", "12 - 14", "12 - 19", "12 - 20", "9 - 6", "9 - 14", "9 - 16", "9 - 20", " - ", " - ",
};
// clang-format on

}  // namespace talu::calls
