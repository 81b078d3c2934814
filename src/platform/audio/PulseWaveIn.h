#pragma once

#include "platform/audio/SoundBackend.h"
#include "platform/audio/WaveIn.h"

#include <pulse/stream.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

namespace talu::platform::audio {

class PulseBackend;
class PulseContext;
class PulseMainloop;

// A WaveIn on one record stream of the default source (fragments of 1024
// frames, ADJUST_LATENCY). The read callback copies what arrives into the
// queued headers in order, drops holes, and hands each filled header to the
// filled handler on the mainloop thread. The stream is corked until start().
//
// Threads: as the WaveIn contract says; all state is guarded by the
// mainloop lock.
class PulseWaveIn final : public WaveIn {
public:
    PulseWaveIn(std::shared_ptr<PulseBackend> backend, StreamInfo info);
    ~PulseWaveIn() override;

    uint32_t open(const PcmFormat& format, FilledHandler onFilled) override;
    uint32_t prepare(WaveHeader* header) override;
    uint32_t unprepare(WaveHeader* header) override;
    uint32_t addBuffer(WaveHeader* header) override;
    uint32_t start() override;
    uint32_t reset() override;
    uint32_t close() override;

    bool isOpen() const override { return m_open; }
    bool lost() const override { return m_lost; }

    // Frames that arrived while capturing with no buffer queued, and bytes
    // the server reported as holes; both dropped.
    uint64_t droppedFrames() const { return m_droppedFrames; }
    uint64_t holeBytes() const { return m_holeBytes; }

private:
    static void onStateChanged(pa_stream* stream, void* self);
    static void onReadable(pa_stream* stream, size_t bytes, void* self);

    // With the mainloop lock held.
    uint32_t usable() const;
    uint32_t connectStream(const pa_sample_spec& sampleSpec);
    void releaseStream();
    void cork(bool on);
    void drainReadable();
    void capture(const char* data, size_t bytes);

    std::shared_ptr<PulseBackend> m_backend;
    const PulseMainloop& m_loop;
    StreamInfo m_info;
    FilledHandler m_onFilled;

    std::shared_ptr<PulseContext> m_context;
    pa_stream* m_stream = nullptr;
    uint32_t m_frameBytes = 2;
    std::deque<WaveHeader*> m_queue;  // head is being filled (dwBytesRecorded so far)
    bool m_started = false;

    std::atomic<bool> m_open{false};
    std::atomic<bool> m_lost{false};
    std::atomic<uint64_t> m_droppedFrames{0};
    std::atomic<uint64_t> m_holeBytes{0};
};

}  // namespace talu::platform::audio
