// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/PulseStreamDevice.h"

#include "platform/audio/HeaderRules.h"
#include "platform/audio/PulseBackend.h"
#include "platform/audio/PulseContext.h"
#include "platform/audio/PulseFormat.h"
#include "platform/audio/PulseMainloop.h"
#include "platform/audio/PulseStream.h"

namespace talu::platform::audio {

// Runs the open, reset and close of a sound stream around the mainloop lock, while the device on
// top supplies the connect, stop and release steps. Headers still queued block close(), so a reset
// has to hand them back first. Server state changes arrive on the mainloop thread through
// onStateChanged(), which can turn the device lost and wakes threads waiting for the stream.
template <class Device>
PulseStreamDevice<Device>::PulseStreamDevice(std::shared_ptr<PulseBackend> backend, StreamInfo info)
    : m_backend(std::move(backend)), m_loop(m_backend->mainloop()), m_info(std::move(info))
{}

template <class Device>
uint32_t PulseStreamDevice<Device>::openStream(const PcmFormat& format, NoticeHandler onNotice, const Connect& connect)
{
    if (m_open) return kResultAllocated;
    const auto sampleSpec = sampleSpecFor(format);
    if (!sampleSpec) return kResultBadFormat;
    uint32_t result = kResultOk;
    // Fetched before the lock is taken, since starting a context locks the mainloop itself.
    const std::shared_ptr<PulseContext> context = m_backend->context(result);
    if (!context) return result;

    MainloopLock lock(m_loop);
    m_context = context;
    m_onNotice = std::move(onNotice);
    // Cleared before connecting, not after: the stream can already fail during set-up, and that
    // mark must survive.
    m_lost = false;
    result = connect(*sampleSpec);
    if (result == kResultOk) {
        m_open = true;
        return kResultOk;
    }
    releaseStream();
    // `context` still holds it, and lets it go after the lock: a context that
    // never connected is not kept alive by a device that failed to open.
    m_context.reset();
    return result;
}

template <class Device>
uint32_t PulseStreamDevice<Device>::createStream(const pa_sample_spec& sampleSpec)
{
    m_stream = newStream(*m_context, m_info, sampleSpec);
    if (!m_stream) return resultForPulseError(pa_context_errno(m_context->handle()));
    pa_stream_set_state_callback(m_stream, onStateChanged, this);
    return kResultOk;
}

template <class Device>
void PulseStreamDevice<Device>::releaseStream()
{
    releaseStreamState();
    // A connect that failed before making a stream also ends up here; dropStream() accepts the
    // null.
    if (m_context) dropStream(*m_context, m_stream);
}

template <class Device>
uint32_t PulseStreamDevice<Device>::usable() const
{
    return header_rules::usable(m_open, m_lost);
}

template <class Device>
uint32_t PulseStreamDevice<Device>::prepare(WaveHeader* header)
{
    MainloopLock lock(m_loop);
    return header_rules::prepare(m_open, m_lost, header);
}

template <class Device>
uint32_t PulseStreamDevice<Device>::unprepare(WaveHeader* header)
{
    MainloopLock lock(m_loop);
    // Unlike in prepare(), the lost state plays no part in the answer.
    return header_rules::unprepare(m_open, header);
}

template <class Device>
uint32_t PulseStreamDevice<Device>::resetStream(const Stop& stop)
{
    std::vector<WaveHeader*> handedBack;
    {
        MainloopLock lock(m_loop);
        if (!m_open) return kResultInvalidHandle;
        stop(handedBack);
        for (auto* h : handedBack) header_rules::markDone(h);
    }
    // Outside the lock, a slow handler does not stall the mainloop thread, and it may wait for
    // another thread that needs the lock.
    for (auto* h : handedBack)
        if (m_onNotice) m_onNotice(h);
    return kResultOk;
}

template <class Device>
uint32_t PulseStreamDevice<Device>::close()
{
    std::shared_ptr<PulseContext> context;
    {
        MainloopLock lock(m_loop);
        if (!m_open) return kResultInvalidHandle;
        if (holdsHeaders()) return kResultStillPlaying;
        releaseStream();
        m_open = false;
        context = std::move(m_context);
    }
    // The context may go with it; it takes the lock itself.
    context.reset();
    return kResultOk;
}

template <class Device>
void PulseStreamDevice<Device>::markLost(bool setUpFailed)
{
    // The exchange tells whether the flag was already set, so repeated failures reach turnedLost()
    // once until openStream() clears it.
    if (m_lost.exchange(true)) return;
    turnedLost(setUpFailed);
}

template <class Device>
void PulseStreamDevice<Device>::notify(WaveHeader* header)
{
    // Marked first, so the handler already finds the header done. Here it runs with the lock held,
    // unlike in resetStream().
    header_rules::markDone(header);
    if (m_onNotice) m_onNotice(header);
}

template <class Device>
void PulseStreamDevice<Device>::streamStateChanged(pa_stream_state_t state)
{
    // Creating and ready count as good, so a terminated stream makes the device lost just as a
    // failed one does.
    if (!PA_STREAM_IS_GOOD(state)) markLost(false);
}

// Mainloop thread.
template <class Device>
void PulseStreamDevice<Device>::onStateChanged(pa_stream* stream, void* userdata)
{
    // Must name the same type as the `this` that createStream() passed, not the device on top.
    auto* device = static_cast<PulseStreamDevice*>(userdata);
    device->streamStateChanged(pa_stream_get_state(stream));
    // Without this wake-up, waitUntilReady() would sleep on until its timeout although the stream
    // is ready.
    device->m_loop.signal();
}

// The member bodies are in this source file, so a further Device type needs its own line here to
// link.
template class PulseStreamDevice<WaveIn>;
template class PulseStreamDevice<WaveOut>;

}  // namespace talu::platform::audio
