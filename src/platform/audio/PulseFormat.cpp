// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/PulseFormat.h"

#include <pulse/def.h>

namespace talu::platform::audio {

// Translates between the device layer's terms and the sound server's: a PCM format becomes a
// sample spec before a stream is made, and a server error code becomes a device result after a
// call has failed. Both functions depend on their argument alone and keep no state.
std::optional<pa_sample_spec> sampleSpecFor(const PcmFormat& format)
{
    pa_sample_spec sampleSpec{};
    switch (format.bitsPerSample) {
    case 8: sampleSpec.format = PA_SAMPLE_U8; break;
    case 16: sampleSpec.format = PA_SAMPLE_S16LE; break;
    case 24: sampleSpec.format = PA_SAMPLE_S24LE; break;
    case 32: sampleSpec.format = PA_SAMPLE_S32LE; break;
    default: return std::nullopt;
    }
    sampleSpec.rate = format.sampleRate;
    sampleSpec.channels = uint8_t(format.channels);
    // The count is also compared before narrowing, because the cast to eight bits would turn 258
    // channels into a valid-looking 2.
    if (format.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&sampleSpec)) return std::nullopt;
    return sampleSpec;
}

uint32_t resultForPulseError(int error)
{
    switch (error) {
    case PA_OK: return kResultOk;
    case PA_ERR_INVALID:
    case PA_ERR_NOTSUPPORTED: return kResultBadFormat;
    case PA_ERR_NOENTITY: return kResultBadDevice;
    case PA_ERR_BUSY:
    case PA_ERR_EXIST: return kResultAllocated;
    case PA_ERR_ACCESS:
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_TIMEOUT:
    case PA_ERR_INVALIDSERVER:
    case PA_ERR_AUTHKEY:
    case PA_ERR_KILLED:
    case PA_ERR_BADSTATE:
    case PA_ERR_NODATA: return kResultNoDriver;
    default: return kResultError;
    }
}

}  // namespace talu::platform::audio
