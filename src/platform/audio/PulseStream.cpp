// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/PulseStream.h"

#include "platform/audio/PcmFormat.h"
#include "platform/audio/PulseContext.h"
#include "platform/audio/PulseFormat.h"

#include <pulse/channelmap.h>
#include <pulse/proplist.h>

namespace talu::platform::audio {

pa_stream* newStream(const PulseContext& context, const StreamInfo& info, const pa_sample_spec& sampleSpec)
{
    pa_proplist* props = pa_proplist_new();
    if (!info.mediaName.empty()) pa_proplist_sets(props, PA_PROP_MEDIA_NAME, info.mediaName.c_str());
    if (!info.mediaRole.empty()) pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, info.mediaRole.c_str());
    // The server remembers each stream's volume under this key.
    if (!info.mediaName.empty())
        pa_proplist_sets(props, "module-stream-restore.id", ("talu-" + info.mediaName).c_str());
    const char* name = info.mediaName.empty() ? "TALU" : info.mediaName.c_str();
    // The server has no standard map past six channels: the rest are
    // auxiliary ones, as pacat and the null sink name them.
    pa_channel_map map;
    if (info.channelMap.empty() || !pa_channel_map_parse(&map, info.channelMap.c_str())
        || map.channels != sampleSpec.channels)
        pa_channel_map_init_extend(&map, sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_stream* stream = pa_stream_new_with_proplist(context.handle(), name, &sampleSpec, &map, props);
    pa_proplist_free(props);
    return stream;
}

uint32_t waitUntilReady(const PulseContext& context, pa_stream* stream)
{
    context.loop().waitUntil(
        [&] {
            const pa_stream_state_t s = pa_stream_get_state(stream);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s) || context.isGone();
        },
        PulseContext::kSetupTimeout);
    // The state is read again because the wait also ends successfully when the stream failed or
    // the context went away.
    if (pa_stream_get_state(stream) == PA_STREAM_READY) return kResultOk;
    if (context.isGone()) return kResultNoDriver;
    const uint32_t result = resultForPulseError(pa_context_errno(context.handle()));
    // Still connecting when time ran out: the server does not answer.
    return result == kResultOk ? kResultNoDriver : result;
}

void dropStream(PulseContext& context, pa_stream*& stream)
{
    if (!stream) return;
    // Callbacks go first, so that nothing below, nor a late answer from the server, can call into
    // a device that is letting go.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
    const pa_stream_state_t s = pa_stream_get_state(stream);
    if (s == PA_STREAM_CREATING && !context.isGone()) {
        // Not named by the server yet, so it cannot be deleted: the context
        // deletes it once the server answers.
        context.adopt(stream);
    } else {
        // A stream that failed or has ended has no connection left to close and only loses our
        // reference.
        if (s == PA_STREAM_READY) pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    stream = nullptr;
}

}  // namespace talu::platform::audio
