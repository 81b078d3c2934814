// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/SoundBackend.h"

#include <pulse/stream.h>

namespace talu::platform::audio {

class PulseContext;

// Helpers shared by the playback and the record stream. All with the
// mainloop lock held, from a thread other than the mainloop's.

// A new unconnected stream with the desktop mixer's properties (media.name,
// media.role when given, a stream-restore id per media name). Null when the
// server refused it.
pa_stream* newStream(const PulseContext& context, const StreamInfo& info, const pa_sample_spec& sampleSpec);

// Waits until a connecting stream is READY, failed, or its context went
// away, at most PulseContext::kSetupTimeout. Returns kResultOk when READY,
// otherwise the device result for what went wrong.
uint32_t waitUntilReady(const PulseContext& context, pa_stream* stream);

// Clears the stream's callbacks, disconnects it if still connected and
// drops our reference; `stream` becomes null. A stream the server has not
// answered yet goes to the context, which deletes it once it can.
void dropStream(PulseContext& context, pa_stream*& stream);

}  // namespace talu::platform::audio
