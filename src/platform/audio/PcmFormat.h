// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace talu::platform::audio {

// Linear PCM, signed little-endian samples, interleaved channels.
struct PcmFormat {
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;

    uint32_t bytesPerFrame() const { return uint32_t(channels) * (bitsPerSample / 8u); }
    bool operator==(const PcmFormat&) const = default;
};

// Result codes of the device calls. Zero is success; the values follow the
// classic multimedia numbering so that error texts carry familiar numbers.
enum DeviceResult : uint32_t {
    kResultOk = 0,
    kResultError = 1,          // unspecified failure
    kResultBadDevice = 2,      // no such device
    kResultAllocated = 4,      // device busy
    kResultInvalidHandle = 5,  // device not open, or lost
    kResultNoDriver = 6,       // no sound server
    kResultNoMemory = 7,
    kResultInvalidParam = 11,
    kResultBadFormat = 32,     // format not supported
    kResultStillPlaying = 33,  // header still queued
    kResultUnprepared = 34,    // header not prepared
};

}  // namespace talu::platform::audio
