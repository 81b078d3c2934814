// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace talu::platform::components {

// The `AudioFormat` setting of a stream chain's components: what a
// generator produces, or what a merger emits.
struct ChainAudioFormat {
    uint32_t SampleRate = 22050;  // frames per second
    uint32_t Channels = 1;
    uint32_t Bits = 16;          // bits per sample; the chain carries 16-bit PCM only
    uint32_t BufferSize = 1024;  // frames per buffer
    // Merger only: when false its output rate follows the input's.
    bool Enabled = false;

    bool operator==(const ChainAudioFormat&) const = default;
};

}  // namespace talu::platform::components
