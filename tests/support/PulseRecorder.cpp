// SPDX-License-Identifier: Apache-2.0
#include "support/PulseRecorder.h"

#include "support/Eventually.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace talu::test {

using namespace std::chrono_literals;

namespace {

// Records a source into memory through libpulse's threaded mainloop. start() connects a context
// and then a stream; after that onReadable(), on the loop thread, appends samples and wakes the
// test's waits. The mainloop lock guards the libpulse objects and m_mutex the recorded data.
// Callbacks run with the first held and take the second, so code holding m_mutex must never wait
// for the mainloop lock. What was recorded stays readable after stop(), until the next start().
PulseRecorder* self(void* userdata)
{
    return static_cast<PulseRecorder*>(userdata);
}

// Polls `settled` under the lock, released in between, at most `timeout`.
// The caller holds the lock before and after.
template <typename F>
bool pollLocked(pa_threaded_mainloop* loop, F settled, std::chrono::milliseconds timeout)
{
    // The loop thread needs this lock to handle events; if it were kept, the awaited state could
    // never come.
    pa_threaded_mainloop_unlock(loop);
    const bool held = eventually(
        [&] {
            pa_threaded_mainloop_lock(loop);
            const bool s = settled();
            pa_threaded_mainloop_unlock(loop);
            return s;
        },
        timeout);
    pa_threaded_mainloop_lock(loop);
    return held;
}

}  // namespace

PulseRecorder::PulseRecorder() = default;

PulseRecorder::~PulseRecorder()
{
    stop();
}

bool PulseRecorder::start(const std::string& source, std::chrono::milliseconds fragment)
{
    // Ends the loop thread of an earlier recording first, so no callback adds to the data while it
    // is cleared.
    stop();
    {
        std::lock_guard lock(m_mutex);
        m_samples.clear();
        m_chunks.clear();
        m_broken = false;
        m_hasOddByte = false;
    }
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) {
        release();
        return false;
    }
    pa_threaded_mainloop_lock(m_loop);
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "talu-test-recorder");
    // A null server means the one the environment names, here set by PulseDaemon; NOAUTOSPAWN
    // keeps libpulse from starting another.
    bool ok = pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0
              && pollLocked(
                  m_loop,
                  [&] {
                      const auto s = pa_context_get_state(m_context);
                      // A failed state ends the wait as well, so a refused connection does not use
                      // up the 5 s. That is why READY is tested again afterwards.
                      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
                  },
                  5s)
              && pa_context_get_state(m_context) == PA_CONTEXT_READY;
    if (ok) {
        const pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, 22050, 1};
        m_stream = pa_stream_new(m_context, "test recorder", &sampleSpec, nullptr);
        pa_stream_set_read_callback(m_stream, onReadable, this);
        pa_stream_set_state_callback(m_stream, onStateChanged, this);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        // Rounded down to whole frames: 10 ms at 22050 Hz is 220 frames, or 440 bytes.
        attr.fragsize = uint32_t(pa_usec_to_bytes(pa_usec_t(fragment.count()) * PA_USEC_PER_MSEC, &sampleSpec));
        // These three matter for playback only; -1 leaves them to the server.
        attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        ok = pa_stream_connect_record(m_stream, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) >= 0
             && pollLocked(
                 m_loop,
                 [&] {
                     const auto s = pa_stream_get_state(m_stream);
                     return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
                 },
                 5s)
             && pa_stream_get_state(m_stream) == PA_STREAM_READY;
    }
    pa_threaded_mainloop_unlock(m_loop);
    if (!ok) release();
    return ok;
}

void PulseRecorder::stop()
{
    release();
}

void PulseRecorder::release()
{
    // A null loop means nothing is held, so release() can be called repeatedly.
    if (!m_loop) return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_stream) {
        // Taken off before the disconnect, whose change of state would otherwise mark the
        // recording as broken.
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        if (pa_stream_get_state(m_stream) == PA_STREAM_READY) pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_loop);
    // Waits for the loop thread to end, so it has to come after the unlock; the thread could not
    // finish while the lock was held here.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

bool PulseRecorder::waitUntil(const std::function<bool(const std::vector<int16_t>&)>& done,
                              std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // `done` runs with m_mutex held: it must keep to the vector it is given and not call samples()
    // or frames(), which lock it again. A broken stream ends the wait early.
    m_arrived.wait_for(lock, timeout, [&] { return m_broken || done(m_samples); });
    // Asked once more, so samples that arrived before a break or the timeout still count.
    return done(m_samples);
}

bool PulseRecorder::waitForFrames(size_t frames, std::chrono::milliseconds timeout)
{
    return waitUntil([frames](const auto& s) { return s.size() >= frames; }, timeout);
}

bool PulseRecorder::waitForMoreFrames(size_t frames, std::chrono::milliseconds timeout)
{
    // Counts from the moment of the call: with 1000 frames recorded and 500 asked for, it waits
    // for 1500.
    return waitForFrames(this->frames() + frames, timeout);
}

std::vector<int16_t> PulseRecorder::samples() const
{
    std::lock_guard lock(m_mutex);
    return m_samples;
}

size_t PulseRecorder::frames() const
{
    std::lock_guard lock(m_mutex);
    // The stream is mono, so one sample is one frame.
    return m_samples.size();
}

bool PulseRecorder::broken() const
{
    std::lock_guard lock(m_mutex);
    return m_broken;
}

std::optional<PulseRecorder::Arrival> PulseRecorder::arrivalOf(size_t index) const
{
    std::lock_guard lock(m_mutex);
    // endFrame never falls from one chunk to the next, which allows a binary search for the first
    // chunk ending beyond `index`. With ends at 220 and 440, index 219 is the last frame of the
    // first chunk, 0 frames after it; index 220 is in the second, with 219 after it.
    const auto it = std::upper_bound(m_chunks.begin(), m_chunks.end(), index,
                                     [](size_t i, const Chunk& c) { return i < c.endFrame; });
    // The frame has not been recorded yet.
    if (it == m_chunks.end()) return std::nullopt;
    return Arrival{it->time, it->endFrame - index - 1};
}

// --- mainloop thread: copy and wake, nothing else ---------------------------

void PulseRecorder::onReadable(pa_stream* stream, size_t, void* userdata)
{
    PulseRecorder* r = self(userdata);
    // Taken before any copying, and shared by all chunks of this call.
    const auto now = Clock::now();
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        // No bytes means the buffer is empty. A hole has a null pointer but a length, and goes on.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
        {
            std::lock_guard lock(r->m_mutex);
            const auto* p = static_cast<const uint8_t*>(data);
            // A hole keeps its place in time as silence.
            for (size_t i = 0; i < bytes; ++i) {
                const uint8_t b = p ? p[i] : 0;
                // A fragment may end in the middle of a sample; its first byte then waits here for
                // the next fragment.
                if (!r->m_hasOddByte) {
                    r->m_oddByte = b;
                    r->m_hasOddByte = true;
                } else {
                    // The low byte comes first: 0x34 then 0x12 gives 0x1234, and 0xFF twice gives
                    // -1.
                    r->m_samples.push_back(int16_t(uint16_t(r->m_oddByte | (b << 8))));
                    r->m_hasOddByte = false;
                }
            }
            r->m_chunks.push_back({r->m_samples.size(), now});
        }
        // Needed for holes too: without the drop, the next peek would return the same fragment and
        // the loop would not end.
        pa_stream_drop(stream);
    }
    r->m_arrived.notify_all();
}

void PulseRecorder::onStateChanged(pa_stream* stream, void* userdata)
{
    // Also called on the way to READY; only a failed or ended stream goes further.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return;
    PulseRecorder* r = self(userdata);
    {
        std::lock_guard lock(r->m_mutex);
        // Set under the mutex, so a waiter cannot miss it between its check and falling asleep.
        r->m_broken = true;
    }
    r->m_arrived.notify_all();
}

}  // namespace talu::test

// libpulse's own hand-offs (its lock-free packet and memory block caches)
// are not instrumented; with the recorder's mainloop beside the backend's,
// ThreadSanitizer reports their reuse across the two loop threads. Only
// those leaf functions are suppressed, so races in our callbacks still show.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:pa_srbchannel_read\n"
           "race:pa_packet_new_data\n"
           "race:pa_iochannel_read_with_ancil_data\n";
}
