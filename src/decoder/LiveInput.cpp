// SPDX-License-Identifier: Apache-2.0
#include "decoder/LiveInput.h"

#include "decoder/InputError.h"
#include "platform/audio/PulseBackend.h"

#include <csignal>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace talu::decoder {

using namespace platform::audio;

namespace {

constexpr uint32_t kCaptureRate = 48000;
constexpr uint32_t kBufferFrames = 1024;  // 21 ms: events come out well within 100 ms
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
        : m_source(source), m_backend(PulseBackend::create()), m_in(m_backend->createWaveIn({kLiveStreamName, "", source}))
    {
    }

    void open()
    {
        const PcmFormat format{kCaptureRate, 1, 16};
        const uint32_t r = m_in->open(format, [this](WaveHeader* h) {
            std::lock_guard lock(m_mutex);
            m_filled.push_back(h);
            m_wake.notify_one();
        });
        if (r == kResultNoDriver) throw InputError("no sound server to capture from");
        if (r != kResultOk)
            throw InputError("cannot capture from " + (m_source.empty() ? std::string("the default source") : "source " + m_source) +
                             " (device error " + std::to_string(r) + ")");
        m_memory.assign(size_t(kBuffers) * kBufferFrames * 2, 0);
        m_headers.resize(kBuffers);
        for (int i = 0; i < kBuffers; ++i) {
            WaveHeader& h = m_headers[size_t(i)];
            h.lpData = m_memory.data() + size_t(i) * kBufferFrames * 2;
            h.dwBufferLength = kBufferFrames * 2;
            m_in->prepare(&h);
            m_in->addBuffer(&h);
        }
        if (const uint32_t s = m_in->start()) throw InputError("cannot start capture (device error " + std::to_string(s) + ")");
    }

    // Waits up to 20 ms for filled buffers and takes them.
    std::deque<WaveHeader*> take()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return !m_filled.empty(); });
        std::deque<WaveHeader*> out;
        out.swap(m_filled);
        return out;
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
    std::deque<WaveHeader*> m_filled;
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

}  // namespace

void decodeLive(const std::string& source, const Decoder::Emit& emit,
                const std::function<void(std::chrono::system_clock::time_point)>& started)
{
    Capture capture(source);
    capture.open();
    Decoder decoder(kCaptureRate, emit);
    std::vector<float> samples(kBufferFrames);
    bool first = true;
    bool lost = false;
    while (!(lost = capture.lost()) && !stopRequested()) {
        for (WaveHeader* h : capture.take()) {
            if (first && h->dwBytesRecorded > 0) {
                const auto frames = h->dwBytesRecorded / 2;  // 16-bit mono
                const auto length = std::chrono::duration<double>(double(frames) / kCaptureRate);
                started(std::chrono::system_clock::now() -
                        std::chrono::duration_cast<std::chrono::system_clock::duration>(length));
                first = false;
            }
            if (!first) feed(decoder, *h, samples);
            capture.requeue(h);
        }
    }
    capture.stop();
    for (WaveHeader* h : capture.take())
        if (!first) feed(decoder, *h, samples);
    decoder.finish();
    if (lost) throw InputError("the sound server went away");
}

}  // namespace talu::decoder
