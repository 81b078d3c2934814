// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/PulseContext.h"

#include "platform/audio/PcmFormat.h"
#include "platform/audio/PulseFormat.h"

#include <pulse/proplist.h>

#include <algorithm>

namespace talu::platform::audio {

namespace {

constexpr const char* kApplicationName = "TALU";
constexpr const char* kApplicationId = "talu";
constexpr const char* kApplicationIcon = "talu";
constexpr const char* kApplicationVersion = TALU_VERSION;

void stateChanged(pa_context*, void* userdata)
{
    static_cast<const PulseMainloop*>(userdata)->signal();
}

}  // namespace

std::shared_ptr<PulseContext> PulseContext::start(const std::shared_ptr<PulseMainloop>& loop, uint32_t& result)
{
    result = kResultNoDriver;
    if (!loop || !loop->isRunning()) return nullptr;

    MainloopLock lock(*loop);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kApplicationName);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, kApplicationId);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, kApplicationIcon);
    pa_proplist_sets(props, PA_PROP_APPLICATION_VERSION, kApplicationVersion);
    pa_context* context = pa_context_new_with_proplist(loop->api(), kApplicationName, props);
    pa_proplist_free(props);
    if (!context) return nullptr;

    // From here the context is owned, so every early return disconnects it.
    std::shared_ptr<PulseContext> owned(new PulseContext(loop, context));
    pa_context_set_state_callback(context, stateChanged, loop.get());
    // Never start a server of our own: no server is an error of the device.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        result = resultForPulseError(pa_context_errno(context));
        return nullptr;
    }
    result = kResultOk;
    return owned;
}

PulseContext::PulseContext(std::shared_ptr<PulseMainloop> loop, pa_context* context)
    : m_loop(std::move(loop)), m_context(context)
{}

PulseContext::~PulseContext()
{
    MainloopLock lock(*m_loop);
    // The server drops every stream of a connection that closes.
    for (pa_stream* s : m_abandoned) {
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_unref(s);
    }
    m_abandoned.clear();
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
}

bool PulseContext::isReady() const
{
    return pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

bool PulseContext::isGone() const
{
    return !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context));
}

bool PulseContext::connectTimedOut() const
{
    return !isReady() && !isGone() && std::chrono::steady_clock::now() - m_started > kSetupTimeout;
}

uint32_t PulseContext::waitUntilReady(std::chrono::milliseconds timeout) const
{
    m_loop->waitUntil([&] { return isReady() || isGone(); }, timeout);
    return isReady() ? kResultOk : kResultNoDriver;
}

void PulseContext::adopt(pa_stream* stream)
{
    m_abandoned.push_back(stream);
    pa_stream_set_state_callback(stream, onAbandonedState, this);
}

// Mainloop thread, from the stream's state change.
void PulseContext::onAbandonedState(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<PulseContext*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        pa_stream_disconnect(stream);  // answered by TERMINATED
        return;
    }
    if (PA_STREAM_IS_GOOD(state)) return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    std::erase(self->m_abandoned, stream);
    pa_stream_unref(stream);  // libpulse holds its own reference during this callback
    self->m_loop->signal();   // a set-up waiting for this may go on
}

}  // namespace talu::platform::audio
