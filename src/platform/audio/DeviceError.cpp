// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/DeviceError.h"

#include <cstdio>

namespace talu::platform::audio {

namespace {
std::string formatMessage(const std::string& text, uint32_t code)
{
    // The longest tail, for 4294967295 and ffffffff, is 24 characters, so 32 bytes hold it with
    // its terminator. The hex part carries no 0x prefix.
    char tail[32];
    std::snprintf(tail, sizeof tail, " - %u - %x", unsigned(code), unsigned(code));
    return text + tail;
}
}  // namespace

EALAudioError::EALAudioError(const std::string& text, uint32_t code)
    : std::runtime_error(formatMessage(text, code)), m_code(code)
{}

}  // namespace talu::platform::audio
