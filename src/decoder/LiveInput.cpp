// SPDX-License-Identifier: Apache-2.0
#include "decoder/LiveInput.h"

#include "decoder/EventFormat.h"
#include "decoder/InputError.h"
#include "decoder/LineClock.h"
#include "decoder/SourceList.h"
#include "platform/audio/PulseBackend.h"
#include "platform/thread/ThreadSafety.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <ctime>
#include <memory>
#include <utility>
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

// A filled buffer of one device (its index in the run), the device's count
// of lost frames when it was filled (what that count gained since the
// buffer before was lost ahead of this one), and when it was handed over:
// the line's anchor on the wall clock.
struct Filled {
    std::size_t device;
    WaveHeader* header;
    uint64_t lostBefore;
    std::chrono::system_clock::time_point arrival;
};

// Where every device's capture thread leaves its filled buffers for the one
// decoding thread.
class FilledQueue {
public:
    explicit FilledQueue(std::size_t devices) EXCLUDES(m_mutex)
    {
        platform::thread::MutexLock lock(m_mutex);
        m_filled.reserve(devices * kBuffers);
    }

    // From a capture thread.
    void put(const Filled& f) EXCLUDES(m_mutex)
    {
        {
            platform::thread::MutexLock lock(m_mutex);
            m_filled.push_back(f);
        }
        // Woken after the unlock, the decoder thread does not block at
        // once on the mutex the capture thread still holds.
        m_wake.notifyOne();
    }

    // Waits for filled buffers (at most kIdleWake) and takes them into
    // `out`, emptied first. The two lists trade storage: nothing allocates.
    void take(std::vector<Filled>& out) EXCLUDES(m_mutex)
    {
        out.clear();
        const auto deadline = std::chrono::steady_clock::now() + kIdleWake;
        platform::thread::MutexLock lock(m_mutex);
        while (m_filled.empty() && m_wake.waitUntil(m_mutex, deadline)) {}
        out.swap(m_filled);
    }

private:
    platform::thread::Mutex m_mutex;  // a leaf: the filled handlers', on the capture threads
    platform::thread::CondVar m_wake;
    std::vector<Filled> m_filled GUARDED_BY(m_mutex);
};

std::string sourceText(const std::string& source)
{
    return source.empty() ? std::string("the default source") : "source " + source;
}

class Capture {
public:
    Capture(std::shared_ptr<SoundBackend> backend, const LiveDevice& device, std::size_t index, FilledQueue& queue)
        : m_source(device.source), m_channels(uint16_t(device.channels)), m_index(index), m_queue(queue),
          m_backend(std::move(backend)),
          m_in(m_backend->createWaveIn({kLiveStreamName, "", m_source, kBufferFrames, device.channelMap}))
    {}

    void open()
    {
        const PcmFormat format{kCaptureRate, m_channels, 16};
        const uint32_t r = m_in->open(format, [this](WaveHeader* h) {
            m_queue.put({m_index, h, m_in->lostFrames(), std::chrono::system_clock::now()});
        });
        if (r == kResultNoDriver) throw InputError("no sound server to capture from");
        if (r == kResultBadDevice) throw InputError(missingSourceText(m_source.empty() ? "(the default)" : m_source));
        if (r != kResultOk)
            throw InputError("cannot capture from " + sourceText(m_source) + " (device error " + std::to_string(r)
                             + ")");
        const uint32_t bytes = kBufferFrames * 2u * m_channels;
        m_memory.assign(size_t(kBuffers) * bytes, 0);
        m_headers.resize(kBuffers);
        for (int i = 0; i < kBuffers; ++i) {
            WaveHeader& h = m_headers[size_t(i)];
            h.lpData = m_memory.data() + size_t(i) * bytes;
            h.dwBufferLength = bytes;
            m_in->prepare(&h);
            m_in->addBuffer(&h);
        }
    }

    void start()
    {
        if (const uint32_t s = m_in->start())
            throw InputError("cannot start capture from " + sourceText(m_source) + " (device error " + std::to_string(s)
                             + ")");
    }

    void requeue(WaveHeader* h) { m_in->addBuffer(h); }
    bool lost() const { return m_in->lost(); }
    uint64_t lostFrames() const { return m_in->lostFrames(); }

    // Stops capture; the buffers handed back go to the queue.
    void stop() { m_in->reset(); }

    ~Capture()
    {
        m_in->reset();
        for (WaveHeader& h : m_headers) m_in->unprepare(&h);
        m_in->close();
    }

    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

private:
    std::string m_source;
    uint16_t m_channels;
    std::size_t m_index;
    FilledQueue& m_queue;
    std::shared_ptr<SoundBackend> m_backend;
    std::unique_ptr<WaveIn> m_in;
    std::vector<char> m_memory;
    std::vector<WaveHeader> m_headers;
};

// The decoder's side of one device: its buffers in capture order, each
// channel to its own decoder, and silence in place of what was lost between
// them, each loss told once.
class DeviceLine {
public:
    explicit DeviceLine(const LiveDevice& device) : m_device(device)
    {
        for (const LiveChannel& c : device.lines) {
            m_lines.push_back({&c, std::make_unique<Decoder>(kCaptureRate, c.emit), {}});
            m_lines.back().samples.reserve(kBufferFrames);
        }
    }

    void take(const Filled& f)
    {
        if (!m_started) {
            if (f.header->dwBytesRecorded == 0) return;
            start(f);
        } else {
            catchUp(f.lostBefore);
            anchor(f);
        }
        feed(*f.header);
    }

    // Loss after the last buffer, then the end of input.
    void finish(uint64_t lostFrames)
    {
        if (m_started) catchUp(lostFrames);
        for (Line& l : m_lines) l.decoder->finish();
    }

private:
    struct Line {
        const LiveChannel* channel;
        std::unique_ptr<Decoder> decoder;
        std::vector<float> samples;  // within kBufferFrames: no allocation once running
    };

    void start(const Filled& f)
    {
        const auto origin = m_clock.arrived(lineSecondsAfter(*f.header), f.arrival);
        if (m_device.started) m_device.started(*origin);
        m_started = true;
        m_lostHeard = f.lostBefore;  // nothing before the first sample is missed
    }

    uint32_t framesIn(const WaveHeader& h) const { return h.dwBytesRecorded / (2u * uint32_t(m_device.channels)); }

    // Where the last sample of this buffer will lie on the line.
    double lineSecondsAfter(const WaveHeader& h) const { return double(m_frames + framesIn(h)) / kCaptureRate; }

    // Before the buffer's events: they are timed from the anchor as it is now.
    void anchor(const Filled& f)
    {
        if (f.header->dwBytesRecorded == 0) return;
        const auto moved = m_clock.arrived(lineSecondsAfter(*f.header), f.arrival);
        if (moved && m_device.anchored) m_device.anchored(*moved);
    }

    void catchUp(uint64_t lostFrames)
    {
        if (lostFrames <= m_lostHeard) return;
        const uint64_t frames = lostFrames - m_lostHeard;
        m_lostHeard = lostFrames;
        if (m_device.lost)
            m_device.lost({double(m_frames) / kCaptureRate, frames, double(frames) * 1000.0 / kCaptureRate});
        for (Line& l : m_lines) l.samples.assign(kBufferFrames, 0.0f);
        for (uint64_t left = frames; left > 0;) {
            const size_t n = size_t(std::min<uint64_t>(left, kBufferFrames));
            hear(n);
            left -= n;
        }
    }

    void feed(const WaveHeader& h)
    {
        const size_t n = framesIn(h);
        const size_t stride = size_t(m_device.channels);
        const auto* bytes = reinterpret_cast<const unsigned char*>(h.lpData);
        for (Line& l : m_lines) {
            l.samples.resize(n);
            const unsigned char* b = bytes + 2 * size_t(l.channel->index);
            for (size_t i = 0; i < n; ++i, b += 2 * stride)
                l.samples[i] = float(int16_t(uint16_t(b[0]) | uint16_t(b[1]) << 8)) / 32768.0f;
        }
        hear(n);
    }

    void hear(size_t n)
    {
        for (Line& l : m_lines) {
            if (l.channel->heard) l.channel->heard(kCaptureRate, l.samples.data(), n);
            l.decoder->push(l.samples.data(), n);
        }
        m_frames += n;
    }

    const LiveDevice& m_device;
    std::vector<Line> m_lines;
    LineClock m_clock;
    bool m_started = false;
    uint64_t m_frames = 0;     // heard so far, losses included
    uint64_t m_lostHeard = 0;  // the device's lost count already made up for
};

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

bool anyLost(const std::vector<std::unique_ptr<Capture>>& captures)
{
    return std::any_of(captures.begin(), captures.end(), [](const auto& c) { return c->lost(); });
}

}  // namespace

void decodeLive(const std::shared_ptr<SoundBackend>& backend, const std::vector<LiveDevice>& devices)
{
    FilledQueue queue(devices.size());
    std::vector<std::unique_ptr<Capture>> captures;
    std::vector<std::unique_ptr<DeviceLine>> lines;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        captures.push_back(std::make_unique<Capture>(backend, devices[i], i, queue));
        captures.back()->open();
        lines.push_back(std::make_unique<DeviceLine>(devices[i]));
    }
    // Started together once all are open, so that their lines begin within
    // a buffer of one another.
    for (const auto& c : captures) c->start();
    yieldToCapture();
    std::vector<Filled> filled;
    filled.reserve(devices.size() * kBuffers);
    bool lost = false;
    while (!(lost = anyLost(captures)) && !stopRequested()) {
        queue.take(filled);
        for (const Filled& f : filled) {
            lines[f.device]->take(f);
            captures[f.device]->requeue(f.header);
        }
    }
    for (const auto& c : captures) c->stop();
    queue.take(filled);
    for (const Filled& f : filled) lines[f.device]->take(f);
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i]->finish(captures[i]->lostFrames());
    if (lost) throw ServerGone("the sound server went away");
}

void decodeLive(const std::vector<LiveDevice>& devices)
{
    decodeLive(PulseBackend::create(), devices);
}

std::string lossNotice(const LineLoss& loss, std::chrono::system_clock::time_point firstSample)
{
    const auto at = firstSample
                    + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::duration<double>(loss.atSeconds));
    return std::to_string(std::llround(loss.lengthMs)) + " ms " + kLossWords + " " + clockText(at)
           + " (not read in time, or a hole from the sound server); a call there may be missed or misnamed";
}

}  // namespace talu::decoder
