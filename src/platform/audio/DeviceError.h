// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace talu::platform::audio {

// A failure of a sound device, raised by the components and the tone output
// to whoever caused it. The message is "<text> - <code in decimal> - <code in
// hex>", for instance "Can't open audio device. - 32 - 20".
class EALAudioError : public std::runtime_error {
public:
    EALAudioError(const std::string& text, uint32_t code);

    uint32_t code() const { return m_code; }

private:
    uint32_t m_code;
};

inline constexpr const char* kCantOpenDevice = "Can't open audio device.";
inline constexpr const char* kCantStartDevice = "Can't start audio device.";
inline constexpr const char* kCantPauseDevice = "Can't pause audio device.";
inline constexpr const char* kCantRestartDevice = "Can't restart audio device.";

}  // namespace talu::platform::audio
