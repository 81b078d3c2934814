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

// The capture buffers' size: the server then hands over about one buffer
// per fragment instead of bursts.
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

PulseWaveIn::PulseWaveIn(std::shared_ptr<PulseBackend> backend, StreamInfo info)
    : m_backend(std::move(backend)), m_loop(m_backend->mainloop()), m_info(std::move(info))
{
}

PulseWaveIn::~PulseWaveIn()
{
    reset();
    close();
}

uint32_t PulseWaveIn::open(const PcmFormat& format, FilledHandler onFilled)
{
    if (m_open) return kResultAllocated;
    const auto sampleSpec = sampleSpecFor(format);
    if (!sampleSpec) return kResultBadFormat;
    uint32_t result = kResultOk;
    auto context = m_backend->connectedContext(result);
    if (!context) return result;

    MainloopLock lock(m_loop);
    m_context = std::move(context);
    m_onFilled = std::move(onFilled);
    result = connectStream(*sampleSpec);
    if (result != kResultOk) {
        releaseStream();
        return result;
    }
    m_open = true;
    return kResultOk;
}

uint32_t PulseWaveIn::connectStream(const pa_sample_spec& sampleSpec)
{
    m_stream = newStream(*m_context, m_info, sampleSpec);
    if (!m_stream) return resultForPulseError(pa_context_errno(m_context->handle()));
    pa_stream_set_state_callback(m_stream, onStateChanged, this);
    pa_stream_set_read_callback(m_stream, onReadable, this);

    m_frameBytes = uint32_t(pa_frame_size(&sampleSpec));
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.fragsize = kFragmentFrames * m_frameBytes;
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    // Without ADJUST_LATENCY the chunks come in bursts.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    // The default source (null) unless one is named: after a server restart
    // named ones may be gone, so only an explicit request names one.
    const char* source = m_info.sourceName.empty() ? nullptr : m_info.sourceName.c_str();
    if (pa_stream_connect_record(m_stream, source, &attr, flags) < 0)
        return resultForPulseError(pa_context_errno(m_context->handle()));
    if (const uint32_t r = waitUntilReady(*m_context, m_stream)) return r;
    m_started = false;
    m_lost = false;
    return kResultOk;
}

void PulseWaveIn::releaseStream()
{
    dropStream(m_stream);
    m_started = false;
}

uint32_t PulseWaveIn::usable() const
{
    return header_rules::usable(m_open, m_lost);
}

uint32_t PulseWaveIn::prepare(WaveHeader* header)
{
    MainloopLock lock(m_loop);
    return header_rules::prepare(m_open, m_lost, header);
}

uint32_t PulseWaveIn::unprepare(WaveHeader* header)
{
    MainloopLock lock(m_loop);
    return header_rules::unprepare(m_open, header);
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
    std::vector<WaveHeader*> handedBack;
    {
        MainloopLock lock(m_loop);
        if (!m_open) return kResultInvalidHandle;
        m_started = false;
        if (!m_lost && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
            cork(true);
            if (pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr)) pa_operation_unref(op);
            drainReadable();  // what already reached us is old signal now
        }
        for (auto* h : m_queue) {
            header_rules::markDone(h);
            handedBack.push_back(h);
        }
        m_queue.clear();
    }
    for (auto* h : handedBack)
        if (m_onFilled) m_onFilled(h);
    return kResultOk;
}

uint32_t PulseWaveIn::close()
{
    std::shared_ptr<PulseContext> context;
    {
        MainloopLock lock(m_loop);
        if (!m_open) return kResultInvalidHandle;
        if (!m_queue.empty()) return kResultStillPlaying;
        releaseStream();
        m_open = false;
        context = std::move(m_context);
    }
    context.reset();
    return kResultOk;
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
        if (!data)
            m_holeBytes += bytes;
        else if (m_started)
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
            header_rules::markDone(head);
            if (m_onFilled) m_onFilled(head);
        }
    }
}

// --- mainloop thread --------------------------------------------------------

void PulseWaveIn::onStateChanged(pa_stream* stream, void* userdata)
{
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) self(userdata)->m_lost = true;
    self(userdata)->m_loop.signal();
}

void PulseWaveIn::onReadable(pa_stream*, size_t, void* userdata)
{
    self(userdata)->drainReadable();
}

}  // namespace talu::platform::audio
