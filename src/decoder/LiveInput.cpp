// SPDX-License-Identifier: Apache-2.0
#include "decoder/LiveInput.h"

#include "decoder/InputError.h"
#include "platform/audio/PulseBackend.h"

#include <condition_variable>
#include <csignal>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include <pthread.h>
#include <sched.h>

namespace talu::decoder {

using namespace platform::audio;

namespace {

// Live, the cost is mostly wake-ups: one per fragment in the sound server's
// client thread and one per buffer in ours, whatever the rate; the work a
// wake-up does is small beside them. 48 ms fragments take a third off both
// against 32 ms (21 wake-ups a second on each thread). On PipeWire they also
// ask for a graph cycle above 46 ms, so the test server's 22050 Hz graph
// runs 1024-frame cycles instead of 512 and costs half as much. Measured
// worst live latency: 62-91 ms on PulseAudio, 84-90 ms on PipeWire (71-80
// with 32 ms fragments; 40 ms ones fall behind the 23 ms cycles and reach
// 100-110 ms, 46 ms ones add 10 ms to the mean). 24 kHz is twice the
// analysis rate: the server converts the source to it (less work for it
// than 48 kHz from a 22 or 44 kHz source), and our own decimator still keeps
// the band clean of what the server's resampler lets fold; capturing at the
// analysis rate saved no more than 0.02 % of a core.
constexpr uint32_t kCaptureRate = 24000;
constexpr uint32_t kBufferFrames = kCaptureRate * 48 / 1000;  // one fragment a buffer
// Without a buffer the loop still wakes this often to notice SIGINT, SIGTERM
// or a server gone away.
constexpr auto kIdleWake = std::chrono::milliseconds(200);
constexpr int kBuffers = 8;

bool stopRequested()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    const timespec none{0, 0};
    return sigtimedwait(&set, nullptr, &none) > 0;
}

class Capture {
public:
    explicit Capture(const std::string& source)
        : m_source(source), m_backend(PulseBackend::create()),
          m_in(m_backend->createWaveIn({kLiveStreamName, "", source, kBufferFrames}))
    {}

    void open()
    {
        const PcmFormat format{kCaptureRate, 1, 16};
        const uint32_t r = m_in->open(format, [this](WaveHeader* h) {
            {
                std::lock_guard lock(m_mutex);
                m_filled.push_back(h);
            }
            // Woken after the unlock, the decoder thread does not block at
            // once on the mutex the capture thread still holds.
            m_wake.notify_one();
        });
        if (r == kResultNoDriver) throw InputError("no sound server to capture from");
        if (r != kResultOk)
            throw InputError("cannot capture from "
                             + (m_source.empty() ? std::string("the default source") : "source " + m_source)
                             + " (device error " + std::to_string(r) + ")");
        m_filled.reserve(kBuffers);
        m_memory.assign(size_t(kBuffers) * kBufferFrames * 2, 0);
        m_headers.resize(kBuffers);
        for (int i = 0; i < kBuffers; ++i) {
            WaveHeader& h = m_headers[size_t(i)];
            h.lpData = m_memory.data() + size_t(i) * kBufferFrames * 2;
            h.dwBufferLength = kBufferFrames * 2;
            m_in->prepare(&h);
            m_in->addBuffer(&h);
        }
        if (const uint32_t s = m_in->start())
            throw InputError("cannot start capture (device error " + std::to_string(s) + ")");
    }

    // Waits for filled buffers (at most kIdleWake) and takes them into
    // `out`, emptied first. The two lists trade storage: nothing allocates.
    void take(std::vector<WaveHeader*>& out)
    {
        out.clear();
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, kIdleWake, [this] { return !m_filled.empty(); });
        out.swap(m_filled);
    }

    void requeue(WaveHeader* h) { m_in->addBuffer(h); }
    bool lost() const { return m_in->lost(); }

    // Stops capture; the buffers handed back are taken by the next take().
    void stop() { m_in->reset(); }

    ~Capture()
    {
        m_in->reset();
        for (WaveHeader& h : m_headers) m_in->unprepare(&h);
        m_in->close();
    }

private:
    std::string m_source;
    std::shared_ptr<PulseBackend> m_backend;
    std::unique_ptr<WaveIn> m_in;
    std::vector<char> m_memory;
    std::vector<WaveHeader> m_headers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<WaveHeader*> m_filled;
};

void feed(Decoder& decoder, const WaveHeader& h, std::vector<float>& samples)
{
    const size_t n = h.dwBytesRecorded / 2;
    samples.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(h.lpData) + 2 * i;
        samples[i] = float(int16_t(uint16_t(b[0]) | uint16_t(b[1]) << 8)) / 32768.0f;
    }
    decoder.push(samples.data(), n);
}

// The capture thread hands a buffer over from inside its callback, with the
// server's lock held. Woken there, a normal thread would take the core from
// it (they often share one), run until it needs that lock to queue the
// buffer again and give the core back: two switches more a buffer on each
// side. A batch thread that wakes never takes the core from the running
// one; it runs once the capture thread has gone back to wait. Set only after
// the capture's thread exists: a thread inherits its creator's policy, and
// the capture thread must keep the normal one.
void yieldToCapture()
{
    const sched_param none{};
    // Best effort: refused, this thread keeps its policy and only costs more.
    (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
}

}  // namespace

void decodeLive(const std::string& source, const Decoder::Emit& emit,
                const std::function<void(std::chrono::system_clock::time_point)>& started)
{
    Capture capture(source);
    capture.open();
    yieldToCapture();
    Decoder decoder(kCaptureRate, emit);
    std::vector<float> samples(kBufferFrames);
    std::vector<WaveHeader*> filled;
    filled.reserve(kBuffers);
    bool first = true;
    bool lost = false;
    while (!(lost = capture.lost()) && !stopRequested()) {
        capture.take(filled);
        for (WaveHeader* h : filled) {
            if (first && h->dwBytesRecorded > 0) {
                const auto frames = h->dwBytesRecorded / 2;  // 16-bit mono
                const auto length = std::chrono::duration<double>(double(frames) / kCaptureRate);
                started(std::chrono::system_clock::now()
                        - std::chrono::duration_cast<std::chrono::system_clock::duration>(length));
                first = false;
            }
            if (!first) feed(decoder, *h, samples);
            capture.requeue(h);
        }
    }
    capture.stop();
    capture.take(filled);
    for (WaveHeader* h : filled)
        if (!first) feed(decoder, *h, samples);
    decoder.finish();
    if (lost) throw InputError("the sound server went away");
}

}  // namespace talu::decoder
