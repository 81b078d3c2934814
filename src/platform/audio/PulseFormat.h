// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/PcmFormat.h"

#include <pulse/sample.h>

#include <optional>

namespace talu::platform::audio {

// The server's sample sampleSpec for a PCM format (signed little-endian samples,
// 8-bit ones unsigned as in WAVE files), or nullopt when the server cannot
// take that format.
std::optional<pa_sample_spec> sampleSpecFor(const PcmFormat& format);

// The device result for a server error code (pa_context_errno()).
uint32_t resultForPulseError(int error);

}  // namespace talu::platform::audio
