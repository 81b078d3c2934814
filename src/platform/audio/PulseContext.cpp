#include "platform/audio/PulseContext.h"

#include "platform/audio/PcmFormat.h"
#include "platform/audio/PulseFormat.h"

#include <pulse/proplist.h>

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

bool settled(pa_context_state_t state)
{
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

}  // namespace

std::shared_ptr<PulseContext> PulseContext::connect(std::shared_ptr<PulseMainloop> loop, uint32_t& result)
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
    loop->waitUntil([&] { return settled(pa_context_get_state(context)); }, kSetupTimeout);
    if (pa_context_get_state(context) != PA_CONTEXT_READY) return nullptr;
    result = kResultOk;
    return owned;
}

PulseContext::PulseContext(std::shared_ptr<PulseMainloop> loop, pa_context* context)
    : m_loop(std::move(loop)), m_context(context)
{
}

PulseContext::~PulseContext()
{
    MainloopLock lock(*m_loop);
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

}  // namespace talu::platform::audio
