// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace talu::test {

// Records a source of the private daemon (by default the null sink's
// monitor) in this process, as 22050 Hz mono s16le, with the arrival time
// of every chunk. Independent of the backend under test: its own mainloop
// and context.
//
// A new recording's first 1–2.5 s may come late (the null sink finishes an
// idle block first): wait for data with waitForFrames(), never a fixed time.
// Threads: any test thread; the data is copied under a mutex and waiters
// are woken through a condition variable.
class PulseRecorder {
public:
    using Clock = std::chrono::steady_clock;

    PulseRecorder();
    ~PulseRecorder();
    PulseRecorder(const PulseRecorder&) = delete;
    PulseRecorder& operator=(const PulseRecorder&) = delete;

    // Connects and starts recording; `fragment` is the size the server is
    // asked to deliver at a time. False when the source cannot be recorded.
    bool start(const std::string& source = "line.monitor",
               std::chrono::milliseconds fragment = std::chrono::milliseconds(5));
    void stop();

    // Waits until `done(samples)` holds (checked at every arrival) or the
    // timeout passes; returns done's last result. Ends early, false, when
    // the recording broke (server gone).
    bool waitUntil(const std::function<bool(const std::vector<int16_t>&)>& done, std::chrono::milliseconds timeout);
    bool waitForFrames(size_t frames, std::chrono::milliseconds timeout);
    // Waits for `frames` more frames than there are now.
    bool waitForMoreFrames(size_t frames, std::chrono::milliseconds timeout);

    std::vector<int16_t> samples() const;
    size_t frames() const;
    bool broken() const;

    // When the chunk holding frame `index` arrived, and where in the chunk
    // the frame lies: frames after it in the same chunk arrived with it.
    struct Arrival {
        Clock::time_point time;
        size_t framesAfterInChunk;
    };
    std::optional<Arrival> arrivalOf(size_t index) const;

private:
    static void onReadable(pa_stream* stream, size_t bytes, void* self);
    static void onStateChanged(pa_stream* stream, void* self);
    void release();

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;

    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<int16_t> m_samples;
    struct Chunk {
        size_t endFrame;
        Clock::time_point time;
    };
    std::vector<Chunk> m_chunks;
    bool m_broken = false;
    uint8_t m_oddByte = 0;
    bool m_hasOddByte = false;
};

}  // namespace talu::test
