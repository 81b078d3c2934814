// SPDX-License-Identifier: Apache-2.0
#pragma once

// The block counts, switch points and fixed frequencies of the call
// sequences that are the same in every mode (what differs between modes is
// in calls/ModeTable.h): plain data that the sequences run on and that the
// decoder recognises calls by. No toolkit, no device.

#include <array>
#include <cstdint>

namespace talu::calls {

inline constexpr int32_t kToneSampleRate = 22050;
inline constexpr int32_t kBlockSamples = 1103;
inline constexpr int32_t kPilotFrequency = 3300;

inline constexpr int32_t kDtivCallBlocks = 48;
inline constexpr int32_t kDtivSwitchBlock = 15;

// The circular call up to DTIV number a switches to DTIV number k at block
// CircularSwitchBlock(k) and runs CircularBlocks(a) blocks in all.
inline constexpr int32_t kCircularStepBlocks = 32;
inline constexpr int32_t kCircularLastNumber = 11;
// clang-format off
constexpr int32_t CircularSwitchBlock(int32_t k) { return kCircularStepBlocks * k - 1; }
constexpr int32_t CircularBlocks(int32_t a) { return kCircularStepBlocks * a + 33; }
// clang-format on

// Roles 1..4: DSP, DNC, LOK, REM.
inline constexpr std::array<int32_t, 4> kRoleFrequencies = {1400, 700, 1000, 2100};
inline constexpr int32_t kRoleToneBlocks = 400;

inline constexpr int32_t kPttLowFrequency = 2227;
inline constexpr int32_t kPttHighFrequency = 2295;
inline constexpr int32_t kPttBlocks = 4;
inline constexpr int32_t kPttSwitchBlock = 2;

}  // namespace talu::calls
