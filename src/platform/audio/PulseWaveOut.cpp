// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/PulseWaveOut.h"

#include "platform/audio/HeaderRules.h"

#include "platform/audio/PulseBackend.h"
#include "platform/audio/PulseContext.h"
#include "platform/audio/PulseFormat.h"
#include "platform/audio/PulseMainloop.h"
#include "platform/audio/PulseStream.h"

#include <pulse/rtclock.h>
#include <pulse/sample.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <vector>

namespace talu::platform::audio {

namespace {

// What the server holds of the stream ahead of the sink: enough to ride out
// a slow line (a write request and its answer cross it both ways, with
// jitter) and a console that is not scheduled for a while (a busy core, a
// stopped process). A cut-off does not wait for it: reset() corks and
// flushes it.
constexpr pa_usec_t kServerQueueUsec = 500 * PA_USEC_PER_MSEC;
// The size of each write request while the stream has sound to play. With
// early requests the server also configures the sink's own latency to this,
// so a sink that cannot rewind what it rendered (PipeWire, a null sink
// without rewinds) stops the stream within about this much, whatever the
// server holds.
constexpr pa_usec_t kRequestUsec = 10 * PA_USEC_PER_MSEC;
// The size of each write request while nothing is queued and no sound is
// expected: long, so that an idle stream leaves the sink's period to others
// (the console's own line monitor asks for 46 ms) and the sink, its monitor
// and every client recording it wake far less often than at 10 ms. On a
// sink that cannot rewind, a first block then waits for the sink's current
// period to end, so the short requests are asked for ahead of the call, when
// the operator presses a control (expectSound()).
constexpr pa_usec_t kIdleRequestUsec = 100 * PA_USEC_PER_MSEC;
// How long an expectSound() keeps the requests short without a write: a
// press that turns into no call (the pointer dragged off) costs no more.
constexpr pa_usec_t kExpectUsec = 1500 * PA_USEC_PER_MSEC;
// Silence (after the last block, while it waits to be heard) is written only
// while the server holds less than this of the stream, so that it never
// lands in front of sound that is still on its way to us.
constexpr pa_usec_t kSilenceBelowUsec = 40 * PA_USEC_PER_MSEC;
// A stream fed as it plays (the pilot) hands over its next piece within
// this of the last one. Until that much time has passed, silence is judged by
// what the server last reported as it stands: counting what it played since
// would put silence in front of a piece on its way when the line is long.
constexpr pa_usec_t kFeedGapUsec = 300 * PA_USEC_PER_MSEC;
// Silence after the last block, so that the server plays it whole.
constexpr pa_usec_t kTailUsec = 50 * PA_USEC_PER_MSEC;
// How often waiting headers ask the server how far it has played.
constexpr pa_usec_t kTimingPollUsec = 5 * PA_USEC_PER_MSEC;
// How long open() waits for the stream before it goes on setting it up on
// the mainloop: a local server answers within a few ms.
constexpr std::chrono::milliseconds kOpenWait{100};
// How often a set-up under way looks at the context and the stream.
constexpr pa_usec_t kSetupPollUsec = 10 * PA_USEC_PER_MSEC;

const char kSilence[PulsePlayQueue::kMaxSilenceBytes] = {};

PulseWaveOut* self(void* userdata)
{
    return static_cast<PulseWaveOut*>(userdata);
}

}  // namespace

PulseWaveOut::~PulseWaveOut()
{
    reset();
    close();
}

uint32_t PulseWaveOut::open(const PcmFormat& format, DoneHandler onDone)
{
    return openStream(format, std::move(onDone), [this](const pa_sample_spec& sampleSpec) {
        m_spec = sampleSpec;
        beginSetup();
        // A server that answers at once (or is plainly gone) settles here;
        // one that is slow or stalled finishes on the mainloop, and the
        // caller's thread never waits on it for longer than this.
        m_loop.waitUntil(
            [&] {
                advanceSetup();
                return m_setup != Setup::Connecting;
            },
            kOpenWait);
        return m_setup == Setup::Failed ? m_setupResult : kResultOk;
    });
}

void PulseWaveOut::beginSetup()
{
    m_queue.emplace(uint32_t(pa_frame_size(&m_spec)), pa_usec_to_bytes(kTailUsec, &m_spec));
    m_paused = false;
    m_corked = true;
    m_soundAtServer = false;
    m_writeCredit = 0;
    m_heldWhenTold = 0;
    m_lastSoundUsec = 0;
    m_expectUntil = 0;
    m_indexOffset = 0;
    m_indexOffsetKnown = false;
    m_lost = false;
    m_failedWriteBytes = 0;
    m_setup = Setup::Connecting;
    m_setupResult = kResultOk;
    m_setupDeadline = pa_rtclock_now() + pa_usec_t(PulseContext::kSetupTimeout.count()) * PA_USEC_PER_MSEC;
    m_setupTimer = pa_context_rttime_new(m_context->handle(), pa_rtclock_now() + kSetupPollUsec, onSetupTimer, this);
}

// One step of the set-up, from whichever side holds the lock: the context
// becomes ready, then the stream is created (once no stream we gave up is
// left on the server), then it becomes ready; or time runs out.
void PulseWaveOut::advanceSetup()
{
    if (m_setup != Setup::Connecting) return;
    if (m_context->isGone()) return failSetup(kResultNoDriver);
    if (!m_stream && m_context->isReady() && !m_context->holdsAbandoned()) {
        if (const uint32_t r = connectStream(m_spec)) return failSetup(r);
    }
    if (m_stream) {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY) return finishSetup();
        if (!PA_STREAM_IS_GOOD(state)) {
            const uint32_t r = resultForPulseError(pa_context_errno(m_context->handle()));
            return failSetup(r == kResultOk ? kResultNoDriver : r);
        }
    }
    // Still connecting when time ran out: the server does not answer.
    if (pa_rtclock_now() >= m_setupDeadline) failSetup(kResultNoDriver);
}

void PulseWaveOut::finishSetup()
{
    freeSetupTimer();
    m_timer = pa_context_rttime_new(m_context->handle(), PA_USEC_INVALID, onTimer, this);
    m_timerArmed = false;
    m_expectTimer = pa_context_rttime_new(m_context->handle(), PA_USEC_INVALID, onExpectTimer, this);
    m_setup = Setup::Ready;
    // What was written and asked for while the stream was being set up.
    kick();
    startIfDue();
    armTimer();
    followQueue();
    armExpectTimer();
}

void PulseWaveOut::failSetup(uint32_t result)
{
    freeSetupTimer();
    m_setup = Setup::Failed;
    m_setupResult = result;
    if (m_context) dropStream(*m_context, m_stream);
    // Inside open() the caller gets the result; later the device is lost.
    if (m_open) markLost(true);
}

void PulseWaveOut::freeSetupTimer()
{
    if (m_setupTimer) m_loop.api()->time_free(m_setupTimer);
    m_setupTimer = nullptr;
}

void PulseWaveOut::turnedLost(bool setUpFailed)
{
    if (m_onLost) m_onLost(setUpFailed);
}

uint32_t PulseWaveOut::connectStream(const pa_sample_spec& sampleSpec)
{
    if (const uint32_t r = createStream(sampleSpec)) return r;
    pa_stream_set_write_callback(m_stream, onWriteRequest, this);
    pa_stream_set_latency_update_callback(m_stream, onTimingUpdated, this);

    // Early requests, not ADJUST_LATENCY: that would give the sink half of
    // tlength as its own latency, which a sink without rewinds cannot cut.
    // No INTERPOLATE_TIMING: interpolated time runs on while corked and made
    // done notices come early.
    const auto flags = pa_stream_flags_t(PA_STREAM_EARLY_REQUESTS | PA_STREAM_START_CORKED
                                         | PA_STREAM_AUTO_TIMING_UPDATE);
    m_shortRequests = false;
    const pa_buffer_attr attr = bufferAttr(false);
    if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
        return resultForPulseError(pa_context_errno(m_context->handle()));
    return kResultOk;
}

pa_buffer_attr PulseWaveOut::bufferAttr(bool shortRequests) const
{
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(kServerQueueUsec, &m_spec));
    // Start on the first frame; 0 would let the read index run ahead.
    attr.prebuf = uint32_t(pa_frame_size(&m_spec));
    attr.minreq = uint32_t(pa_usec_to_bytes(shortRequests ? kRequestUsec : kIdleRequestUsec, &m_spec));
    attr.fragsize = uint32_t(-1);
    return attr;
}

// Short requests while headers are held or sound is expected, long ones
// once the last is heard or handed back and the expectation has run out.
// Asked for without waiting: what was written plays as it is, and the
// server applies the new size behind it.
void PulseWaveOut::followQueue()
{
    const bool wanted = !m_queue->empty() || pa_rtclock_now() < m_expectUntil;
    if (wanted == m_shortRequests || m_setup != Setup::Ready || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    m_shortRequests = wanted;
    const pa_buffer_attr attr = bufferAttr(wanted);
    if (pa_operation* op = pa_stream_set_buffer_attr(m_stream, &attr, nullptr, nullptr)) pa_operation_unref(op);
}

// Wakes the mainloop when the expectation runs out, to go back to long
// requests; nothing to do while none is pending.
void PulseWaveOut::armExpectTimer()
{
    if (!m_expectTimer || m_expectUntil == 0) return;
    pa_context_rttime_restart(m_context->handle(), m_expectTimer, m_expectUntil);
}

void PulseWaveOut::releaseStreamState()
{
    freeSetupTimer();
    if (m_timer) m_loop.api()->time_free(m_timer);
    m_timer = nullptr;
    m_timerArmed = false;
    if (m_expectTimer) m_loop.api()->time_free(m_expectTimer);
    m_expectTimer = nullptr;
    if (m_timingRequest) {
        pa_operation_cancel(m_timingRequest);
        pa_operation_unref(m_timingRequest);
        m_timingRequest = nullptr;
    }
    m_queue.reset();
}

uint32_t PulseWaveOut::write(WaveHeader* header)
{
    MainloopLock lock(m_loop);
    if (const uint32_t r = header_rules::enqueue(m_open, m_lost, header)) return r;
    m_queue->push(header);
    kick();
    startIfDue();
    armTimer();  // the uncork may have made it due
    // Queued: feeding it may have found the stream broken, but the header is
    // ours to hand back now, so the caller must not take it for refused.
    return kResultOk;
}

void PulseWaveOut::expectSound()
{
    MainloopLock lock(m_loop);
    if (!m_open || m_lost || !m_queue) return;
    // Kept while the stream is still being set up: finishSetup() asks.
    m_expectUntil = pa_rtclock_now() + kExpectUsec;
    followQueue();
    armExpectTimer();
}

void PulseWaveOut::soundEnds()
{
    MainloopLock lock(m_loop);
    if (!m_open || m_lost || !m_queue) return;
    m_queue->endSound();
    // The rest goes out now, ahead of the server's requests: a server that
    // asks for one cycle at a time (PipeWire) would otherwise have the last
    // piece a round trip away, and hold back the part-cycle before it.
    m_writeCredit = std::max(m_writeCredit, m_queue->unwrittenBytes());
    kick();
}

uint32_t PulseWaveOut::pause()
{
    MainloopLock lock(m_loop);
    if (const uint32_t r = usable()) return r;
    m_paused = true;
    if (!m_corked) cork(true);
    return m_lost ? kResultNoDriver : kResultOk;
}

uint32_t PulseWaveOut::restart()
{
    MainloopLock lock(m_loop);
    if (const uint32_t r = usable()) return r;
    m_paused = false;
    startIfDue();
    armTimer();
    return m_lost ? kResultNoDriver : kResultOk;
}

uint32_t PulseWaveOut::reset()
{
    return resetStream([this](std::vector<WaveHeader*>& handedBack) {
        m_queue->takeAll(handedBack);
        if (!m_lost && m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
            // Cork first: flushing a running stream works badly. It stays
            // corked until the next write.
            cork(true);
            if (pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr)) pa_operation_unref(op);
            m_indexOffsetKnown = false;
            m_soundAtServer = false;
            // The flush empties the server's queue, but its request to fill
            // it again is a round trip away; requests already on their way
            // ask only for a few ms. Sound written before that request comes
            // would start alone, and a slow line would starve it.
            m_writeCredit = pa_usec_to_bytes(kServerQueueUsec, &m_spec);
            followQueue();
        }
        m_paused = false;
    });
}

// --- with the mainloop lock held ------------------------------------------

void PulseWaveOut::cork(bool on)
{
    // A stream still being set up starts corked; finishSetup() uncorks it.
    if (m_setup != Setup::Ready) return;
    m_corked = on;
    if (pa_operation* op = pa_stream_cork(m_stream, on ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
}

// The server does not repeat a request left unanswered: after queueing from
// our side, fill what it asked for ourselves.
void PulseWaveOut::kick()
{
    if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY) return;
    const size_t writable = pa_stream_writable_size(m_stream);
    if (writable != size_t(-1)) fill(writable);
}

// Write first, then uncork: the stream starts with sound in hand, and on a
// slow line the uncork arrives behind the sound it starts.
void PulseWaveOut::startIfDue()
{
    if (!m_paused && m_corked && m_soundAtServer) cork(false);
}

// What the server will hold when silence written now reaches it. The read
// index is from its last report, and the silence arrives a line's delay
// later: once no more sound is coming, count what it plays in between (never
// more than it held then), or on a far server the silence comes after the
// sound ran out, and PipeWire holds a last piece shorter than its cycle back
// until more comes.
int64_t PulseWaveOut::heldOnArrival(const pa_timing_info& timing) const
{
    const int64_t held = timing.write_index - timing.read_index;
    if (!timing.playing || m_corked || pa_rtclock_now() < m_lastSoundUsec + kFeedGapUsec) return held;
    const pa_usec_t ahead = pa_timeval_age(&timing.timestamp) + timing.transport_usec;
    const int64_t played = std::min<int64_t>(int64_t(pa_usec_to_bytes(ahead, &m_spec)), m_heldWhenTold);
    return held - std::max<int64_t>(played, 0);
}

uint64_t PulseWaveOut::silenceRoom() const
{
    const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
    if (!timing || timing->write_index_corrupt || timing->read_index_corrupt) return 0;
    const int64_t held = heldOnArrival(*timing);
    const int64_t room = int64_t(pa_usec_to_bytes(kSilenceBelowUsec, &m_spec)) - held;
    return room > 0 ? uint64_t(room) : 0;
}

void PulseWaveOut::fill(size_t requested)
{
    size_t bytes = std::max<size_t>(requested, m_writeCredit);
    while (bytes > 0) {
        const PulsePlayQueue::Piece piece = m_queue->next(bytes, silenceRoom());
        if (piece.bytes == 0) break;
        const void* data = piece.data ? static_cast<const void*>(piece.data) : kSilence;
        // pa_stream_write copies the bytes: the header's memory is ours again.
        if (pa_stream_write(m_stream, data, piece.bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            m_failedWriteBytes += piece.bytes;
            if (pa_stream_get_state(m_stream) != PA_STREAM_READY) markLost(false);
            return;
        }
        m_queue->consumed(piece.bytes);
        bytes -= piece.bytes;
        m_writeCredit -= std::min<uint64_t>(m_writeCredit, piece.bytes);
        if (piece.data) {
            m_soundAtServer = true;
            m_lastSoundUsec = pa_rtclock_now();
        }
    }
    startIfDue();
    followQueue();
    // Headers now wait to be heard: watch the clock.
    armTimer();
}

void PulseWaveOut::armTimer()
{
    if (!m_timer || m_timerArmed || m_corked || !m_queue->hasWaiting()) return;
    pa_context_rttime_restart(m_context->handle(), m_timer, pa_rtclock_now() + kTimingPollUsec);
    m_timerArmed = true;
}

void PulseWaveOut::learnIndexOffset()
{
    const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
    if (!timing || timing->write_index_corrupt) return;
    m_indexOffset = timing->write_index - int64_t(m_queue->writtenBytes());
    m_indexOffsetKnown = true;
}

void PulseWaveOut::collectPlayed()
{
    if (!m_queue || !m_queue->hasWaiting() || !m_indexOffsetKnown) return;
    pa_usec_t now = 0;
    if (pa_stream_get_time(m_stream, &now) < 0) return;
    const int64_t played = int64_t(pa_usec_to_bytes(now, &m_spec)) - m_indexOffset;
    if (played < 0) return;
    std::vector<WaveHeader*> done;
    m_queue->takePlayed(uint64_t(played), done);
    followQueue();
    for (auto* h : done) notify(h);
}

// --- mainloop thread --------------------------------------------------------

void PulseWaveOut::streamStateChanged(pa_stream_state_t state)
{
    if (m_setup == Setup::Connecting)
        advanceSetup();
    else
        PulseStreamDevice::streamStateChanged(state);
}

void PulseWaveOut::onSetupTimer(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* userdata)
{
    PulseWaveOut* out = self(userdata);
    out->advanceSetup();
    if (out->m_setup == Setup::Connecting)
        pa_context_rttime_restart(out->m_context->handle(), event, pa_rtclock_now() + kSetupPollUsec);
    out->m_loop.signal();
}

void PulseWaveOut::onWriteRequest(pa_stream*, size_t bytes, void* userdata)
{
    PulseWaveOut* out = self(userdata);
    if (out->m_queue) out->fill(bytes);
}

void PulseWaveOut::onTimingUpdated(pa_stream*, void* userdata)
{
    PulseWaveOut* out = self(userdata);
    if (!out->m_queue) return;
    const pa_timing_info* timing = pa_stream_get_timing_info(out->m_stream);
    if (timing && !timing->write_index_corrupt && !timing->read_index_corrupt)
        out->m_heldWhenTold = timing->write_index - timing->read_index;
    out->learnIndexOffset();
    out->collectPlayed();
    // The server may now hold little enough for the silence held back.
    out->kick();
}

void PulseWaveOut::onTimingReplied(pa_stream*, int, void* userdata)
{
    PulseWaveOut* out = self(userdata);
    if (out->m_timingRequest) pa_operation_unref(out->m_timingRequest);
    out->m_timingRequest = nullptr;
}

void PulseWaveOut::onExpectTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    PulseWaveOut* out = self(userdata);
    if (!out->m_queue || out->m_lost) return;
    out->m_expectUntil = 0;
    out->followQueue();
}

void PulseWaveOut::onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    PulseWaveOut* out = self(userdata);
    out->m_timerArmed = false;
    if (!out->m_queue || out->m_lost || pa_stream_get_state(out->m_stream) != PA_STREAM_READY) return;
    if (!out->m_timingRequest && out->m_queue->hasWaiting())
        out->m_timingRequest = pa_stream_update_timing_info(out->m_stream, onTimingReplied, out);
    out->armTimer();
}

}  // namespace talu::platform::audio
