// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/PulsePlayQueue.h"
#include "platform/audio/PulseStreamDevice.h"
#include "platform/audio/WaveOut.h"

#include <pulse/mainloop-api.h>
#include <pulse/stream.h>

#include <atomic>
#include <memory>
#include <optional>

namespace talu::platform::audio {

class PulseBackend;
class PulseContext;
class PulseMainloop;

// A WaveOut on one playback stream of the default sink.
//
// The play queue stays on our side (PulsePlayQueue) and is fed to the server
// from its write requests. The server holds up to half a second of it, so
// that a slow line or a busy machine does not starve the stream; while it
// holds headers, requests come early (every 10 ms), which keeps the sink's
// own latency at that, so reset() (cork + flush) silences at once even on a
// sink that cannot rewind. While nothing is queued the requests are long
// (100 ms), so an idle stream leaves the sink's period to others;
// expectSound() makes them short ahead of a call, for about 1.5 s, so that
// a sink without rewinds is at the short period by the time the first block
// comes. Silence follows the last block, so that it plays whole and the
// stream clock passes its end, but only once the server is about to run out
// of sound, or at once when the owner says the sound has ended. A header is done once the stream time has passed its
// end; a 5 ms timer on the mainloop asks for fresh timing while headers wait,
// and the notices are delivered from the mainloop thread.
//
// pause()/restart() cork/uncork; without them the stream starts (uncorks)
// with the first write. Threads: as the WaveOut contract says; all state is
// guarded by the mainloop lock.
//
// open() waits at most about 100 ms. A stream the server has not set up by
// then (a slow link, a stalled server) is open all the same: writes, pause
// and restart are kept and take effect once it is ready, on the mainloop.
// If it is not ready within PulseContext::kSetupTimeout, or the server goes
// away first, the device turns lost() and the lost handler runs; what was
// queued is handed back by reset() as usual.
class PulseWaveOut final : public PulseStreamDevice<WaveOut> {
public:
    using PulseStreamDevice::PulseStreamDevice;
    ~PulseWaveOut() override;

    uint32_t open(const PcmFormat& format, DoneHandler onDone) override;
    // kResultOk once the header is queued, whatever happens to the stream
    // while it is fed: a loss shows in lost() and the lost handler, and
    // reset() hands the header back as for every queued one.
    uint32_t write(WaveHeader* header) override;
    uint32_t pause() override;
    uint32_t restart() override;
    void expectSound() override;
    // What is left of the last header and its tail silence are written at
    // once, ahead of the server's requests and without waiting for it to run
    // low: on a far server a fed stream's end is otherwise told only by a
    // pause in its feed, and its last piece came a round trip after the
    // rest had played (PipeWire holds a last part-cycle back until then).
    void soundEnds() override;
    uint32_t reset() override;

    void setLostHandler(LostHandler onLost) override { m_onLost = std::move(onLost); }

    // Bytes pa_stream_write refused (the stream broke under it).
    uint64_t failedWriteBytes() const { return m_failedWriteBytes; }

private:
    static void onWriteRequest(pa_stream* stream, size_t bytes, void* self);
    static void onTimingUpdated(pa_stream* stream, void* self);
    static void onTimingReplied(pa_stream* stream, int success, void* self);
    static void onTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);
    static void onExpectTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);
    static void onSetupTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);

    enum class Setup { Connecting, Ready, Failed };

    // All with the mainloop lock held.
    void streamStateChanged(pa_stream_state_t state) override;
    void turnedLost(bool setUpFailed) override;
    bool holdsHeaders() const override { return !m_queue->empty(); }
    void releaseStreamState() override;
    void beginSetup();
    void advanceSetup();
    void finishSetup();
    void failSetup(uint32_t result);
    void freeSetupTimer();
    uint32_t connectStream(const pa_sample_spec& sampleSpec);
    pa_buffer_attr bufferAttr(bool shortRequests) const;
    void followQueue();
    void armExpectTimer();
    void fill(size_t requested);
    void kick();
    void startIfDue();
    int64_t heldOnArrival(const pa_timing_info& timing) const;
    uint64_t silenceRoom() const;
    void cork(bool on);
    void armTimer();
    void learnIndexOffset();
    void collectPlayed();

    LostHandler m_onLost;
    pa_sample_spec m_spec{};
    Setup m_setup = Setup::Failed;
    uint32_t m_setupResult = 0;
    pa_usec_t m_setupDeadline = 0;
    pa_time_event* m_setupTimer = nullptr;
    pa_time_event* m_timer = nullptr;
    bool m_timerArmed = false;
    pa_time_event* m_expectTimer = nullptr;
    pa_operation* m_timingRequest = nullptr;
    std::optional<PulsePlayQueue> m_queue;
    bool m_paused = false;          // the owner's pause()
    bool m_corked = true;           // the stream's state on the server
    bool m_soundAtServer = false;   // sound written since the stream was opened or flushed
    bool m_shortRequests = false;   // the request size last asked of the server
    uint64_t m_writeCredit = 0;     // bytes that may be written ahead of the server's requests
    int64_t m_heldWhenTold = 0;     // what the server held of the stream at its last timing report
    pa_usec_t m_lastSoundUsec = 0;  // when sound was last handed to the server
    pa_usec_t m_expectUntil = 0;    // short requests until then (expectSound()); 0: none asked
    // Server write index minus our written bytes; unknown after a flush
    // until the next timing update.
    int64_t m_indexOffset = 0;
    bool m_indexOffsetKnown = false;

    std::atomic<uint64_t> m_failedWriteBytes{0};
};

}  // namespace talu::platform::audio
