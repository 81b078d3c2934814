// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace talu::platform::audio {

// A buffer handed to a device: the caller owns the header and the memory it
// points to; the device only maintains dwFlags (and dwBytesRecorded on input)
// while it holds the header.
struct WaveHeader {
    char* lpData = nullptr;
    uint32_t dwBufferLength = 0;
    uint32_t dwBytesRecorded = 0;
    uintptr_t dwUser = 0;
    uint32_t dwFlags = 0;
    uint32_t dwLoops = 0;
    WaveHeader* lpNext = nullptr;
    uintptr_t reserved = 0;
};

// dwFlags bits.
inline constexpr uint32_t kHeaderDone = 0x01;      // the device has finished with it
inline constexpr uint32_t kHeaderPrepared = 0x02;  // prepared on a device
inline constexpr uint32_t kHeaderInQueue = 0x10;   // queued on a device

}  // namespace talu::platform::audio
