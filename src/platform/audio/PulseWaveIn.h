// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/PulseStreamDevice.h"
#include "platform/audio/WaveIn.h"

#include <pulse/stream.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

namespace talu::platform::audio {

// A WaveIn on one record stream of the default source (fragments of 1024
// frames unless StreamInfo asks otherwise, ADJUST_LATENCY). The read
// callback copies what arrives into the queued headers in order, drops
// holes, and hands each filled header to the filled handler on the mainloop
// thread. The stream is corked until start().
//
// open() runs on the capture's own thread and waits for the context and the
// stream, at most PulseContext::kSetupTimeout each.
//
// Threads: as the WaveIn contract says; all state is guarded by the
// mainloop lock.
class PulseWaveIn final : public PulseStreamDevice<WaveIn> {
public:
    using PulseStreamDevice::PulseStreamDevice;
    ~PulseWaveIn() override;

    uint32_t open(const PcmFormat& format, FilledHandler onFilled) override;
    uint32_t addBuffer(WaveHeader* header) override;
    uint32_t start() override;
    uint32_t reset() override;

    // Frames that arrived while capturing with no buffer queued, and bytes
    // the server reported as holes; both dropped.
    uint64_t droppedFrames() const { return m_droppedFrames; }
    uint64_t holeBytes() const { return m_holeBytes; }
    // What of both fell while capturing, in frames. Lock-free: also read
    // from the filled handler.
    uint64_t lostFrames() const override { return m_droppedFrames + m_holeFrames; }

private:
    static void onReadable(pa_stream* stream, size_t bytes, void* self);

    // With the mainloop lock held.
    uint32_t connectStream(const pa_sample_spec& sampleSpec);
    bool holdsHeaders() const override { return !m_queue.empty(); }
    void releaseStreamState() override { m_started = false; }
    void cork(bool on);
    void drainReadable();
    void capture(const char* data, size_t bytes);

    uint32_t m_frameBytes = 2;
    std::deque<WaveHeader*> m_queue;  // head is being filled (dwBytesRecorded so far)
    bool m_started = false;

    std::atomic<uint64_t> m_droppedFrames{0};
    std::atomic<uint64_t> m_holeBytes{0};
    std::atomic<uint64_t> m_holeFrames{0};  // of holes while capturing
};

}  // namespace talu::platform::audio
