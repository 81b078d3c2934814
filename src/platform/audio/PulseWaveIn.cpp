// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/PulseWaveIn.h"

#include "platform/audio/HeaderRules.h"

#include "platform/audio/PulseBackend.h"
#include "platform/audio/PulseContext.h"
#include "platform/audio/PulseFormat.h"
#include "platform/audio/PulseMainloop.h"
#include "platform/audio/PulseStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace talu::platform::audio {

namespace {

// Unless the stream asks for its own: the capture buffers' size, so that the
// server hands over about one buffer per fragment instead of bursts.
constexpr uint32_t kFragmentFrames = 1024;

PulseWaveIn* self(void* userdata)
{
    return static_cast<PulseWaveIn*>(userdata);
}

uint32_t capacity(const WaveHeader* h, uint32_t frameBytes)
{
    return h->dwBufferLength / frameBytes * frameBytes;
}

}  // namespace

PulseWaveIn::~PulseWaveIn()
{
    reset();
    close();
}

uint32_t PulseWaveIn::open(const PcmFormat& format, FilledHandler onFilled)
{
    // Capture opens on its own thread, which may wait for the server.
    return openStream(format, std::move(onFilled), [this](const pa_sample_spec& sampleSpec) {
        const uint32_t result = m_context->waitUntilReady(PulseContext::kSetupTimeout);
        return result == kResultOk ? connectStream(sampleSpec) : result;
    });
}

uint32_t PulseWaveIn::connectStream(const pa_sample_spec& sampleSpec)
{
    if (const uint32_t r = createStream(sampleSpec)) return r;
    pa_stream_set_read_callback(m_stream, onReadable, this);

    m_frameBytes = uint32_t(pa_frame_size(&sampleSpec));
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.fragsize = (m_info.fragmentFrames ? m_info.fragmentFrames : kFragmentFrames) * m_frameBytes;
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    // Without ADJUST_LATENCY the chunks come in bursts.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED
                                         | (m_info.channelMap.empty() ? 0 : PA_STREAM_NO_REMAP_CHANNELS));
    // The default source (null) unless one is named: after a server restart
    // named ones may be gone, so only an explicit request names one.
    const char* source = m_info.sourceName.empty() ? nullptr : m_info.sourceName.c_str();
    if (pa_stream_connect_record(m_stream, source, &attr, flags) < 0)
        return resultForPulseError(pa_context_errno(m_context->handle()));
    if (const uint32_t r = waitUntilReady(*m_context, m_stream)) return r;
    m_started = false;
    return kResultOk;
}

uint32_t PulseWaveIn::addBuffer(WaveHeader* header)
{
    MainloopLock lock(m_loop);
    if (const uint32_t r = header_rules::enqueue(m_open, m_lost, header)) return r;
    header->dwBytesRecorded = 0;
    m_queue.push_back(header);
    return kResultOk;
}

uint32_t PulseWaveIn::start()
{
    MainloopLock lock(m_loop);
    if (const uint32_t r = usable()) return r;
    if (!m_started) cork(false);
    m_started = true;
    return m_lost ? kResultNoDriver : kResultOk;
}

uint32_t PulseWaveIn::reset()
{
    return resetStream([this](std::vector<WaveHeader*>& handedBack) {
        m_started = false;
        if (!m_lost && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
            cork(true);
            if (pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr)) pa_operation_unref(op);
            drainReadable();  // what already reached us is old signal now
        }
        handedBack.assign(m_queue.begin(), m_queue.end());
        m_queue.clear();
    });
}

// --- with the mainloop lock held ------------------------------------------

void PulseWaveIn::cork(bool on)
{
    if (pa_operation* op = pa_stream_cork(m_stream, on ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
}

// Takes every fragment that has arrived: into the queued buffers while
// capturing, otherwise away.
void PulseWaveIn::drainReadable()
{
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0) return;
        if (!data) {
            m_holeBytes += bytes;
            // A hole in signal nobody was capturing loses nothing.
            if (m_started) m_holeFrames += bytes / m_frameBytes;
        } else if (m_started)
            capture(static_cast<const char*>(data), bytes);
        pa_stream_drop(m_stream);
    }
}

void PulseWaveIn::capture(const char* data, size_t bytes)
{
    while (bytes > 0) {
        if (m_queue.empty()) {
            m_droppedFrames += bytes / m_frameBytes;
            return;
        }
        WaveHeader* head = m_queue.front();
        const uint32_t room = capacity(head, m_frameBytes) - head->dwBytesRecorded;
        const size_t n = std::min<size_t>(room, bytes);
        std::memcpy(head->lpData + head->dwBytesRecorded, data, n);
        head->dwBytesRecorded += uint32_t(n);
        data += n;
        bytes -= n;
        if (head->dwBytesRecorded == capacity(head, m_frameBytes)) {
            m_queue.pop_front();
            notify(head);
        }
    }
}

// --- mainloop thread --------------------------------------------------------

void PulseWaveIn::onReadable(pa_stream*, size_t, void* userdata)
{
    self(userdata)->drainReadable();
}

}  // namespace talu::platform::audio
