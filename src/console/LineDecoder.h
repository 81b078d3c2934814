// SPDX-License-Identifier: Apache-2.0
#pragma once

// Names the calls on the line for the call stack: a sink on the line
// monitor's own capture (no second capture stream) that copies each buffer
// into a ring and returns, and a thread of its own that runs the decoder over
// the ring. The capture thread never waits for the decoder: a ring that is
// full drops the buffer, and the decoder then hears silence in its place so
// that later times stay right. Each call named reaches `heard` on the thread
// the LineDecoder was made on (the UI thread), with the wall-clock time of
// its start.
//
// Threads: construct and destroy on the UI thread, after the capture that
// feeds it has stopped (the pin contract); the pin's calls come from the
// capture thread.

#include "decoder/Decoder.h"
#include "platform/components/CoalescedCall.h"
#include "platform/components/Stream.h"
#include "platform/thread/ThreadSafety.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace talu::console {

class LineDecoder final : public platform::components::InputPin {
public:
    // `line`: the call's start in seconds of the line since the first stream
    // began, on the line's own sample clock (see lineSeconds()).
    using Heard =
        std::function<void(const decoder::Event& call, std::chrono::system_clock::time_point start, double line)>;

    // About 6 s of a 22050 Hz line: far more than a loaded machine keeps the
    // decoder from running.
    static constexpr size_t kRingSamples = 1 << 17;

    explicit LineDecoder(Heard heard);
    ~LineDecoder() override;
    LineDecoder(const LineDecoder&) = delete;
    LineDecoder& operator=(const LineDecoder&) = delete;

    void streamStart(const platform::components::StreamFormat& format) override;
    void streamBuffer(const platform::components::StreamBuffer& buffer) override;
    void streamStop() override;

    // How much line the capture has delivered, in seconds, over every stream
    // so far; any thread.
    double lineSeconds() const;
    // Samples dropped because the ring was full; any thread.
    uint64_t droppedSamples() const;
    // Whether the decoder failed and was given up (the console goes on without it).
    bool failed() const;
    // Blocks until everything taken so far is decoded; for tests.
    void waitDecoded() const;

private:
    struct Named {
        decoder::Event call;
        std::chrono::system_clock::time_point start;
        double line;
    };

    void run();
    bool takeChunk(std::vector<float>& out, uint64_t& lost) REQUIRES(m_mutex);
    void decodeChunk(const std::vector<float>& chunk, uint64_t lost);
    void finishStream();
    void onEvent(const decoder::Event& e);
    void deliver();

    Heard m_heard;
    mutable platform::thread::Mutex m_mutex;
    mutable platform::thread::CondVar m_wake;     // the thread: samples, a new stream or quit
    mutable platform::thread::CondVar m_drained;  // waitDecoded()
    std::vector<float> m_ring GUARDED_BY(m_mutex);
    size_t m_head GUARDED_BY(m_mutex) = 0;  // next sample to write
    size_t m_fill GUARDED_BY(m_mutex) = 0;
    uint64_t m_lost GUARDED_BY(m_mutex) = 0;     // dropped since the thread last took samples
    uint64_t m_dropped GUARDED_BY(m_mutex) = 0;  // all dropped
    double m_rate GUARDED_BY(m_mutex) = 0;       // 0: no stream
    uint64_t m_generation GUARDED_BY(m_mutex) = 0;
    bool m_finish GUARDED_BY(m_mutex) = false;
    bool m_busy GUARDED_BY(m_mutex) = false;
    bool m_quit GUARDED_BY(m_mutex) = false;
    bool m_failed GUARDED_BY(m_mutex) = false;
    // Where the line's sample clock stood on the wall clock: the newest
    // buffer's end, taken as it arrived.
    uint64_t m_taken GUARDED_BY(m_mutex) = 0;
    double m_lineBefore GUARDED_BY(m_mutex) = 0;  // seconds of line in the streams before this one
    std::chrono::system_clock::time_point m_takenAt GUARDED_BY(m_mutex);
    std::vector<Named> m_named GUARDED_BY(m_mutex);

    // The decoding thread's own.
    std::unique_ptr<decoder::Decoder> m_decoder;
    double m_decoderRate = 0;
    uint64_t m_decoderGeneration = 0;

    platform::components::CoalescedCall m_delivery{[this] { deliver(); }};
    std::thread m_thread;
};

}  // namespace talu::console
