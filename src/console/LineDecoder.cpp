// SPDX-License-Identifier: Apache-2.0
#include "console/LineDecoder.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace talu::console {

using platform::thread::MutexLock;
using std::chrono::system_clock;

namespace {

// What the thread takes from the ring at once.
constexpr size_t kChunkSamples = 4096;

// Lower priority than the capture and the window: the stack may wait.
void runAsBatch()
{
    // SCHED_BATCH takes only a static priority of 0, which the empty braces give. A refusal is
    // ignored: the thread then runs on under the policy it already has.
    const sched_param none{};
    (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
}

// Reads the first channel of an interleaved frame: with 2 channels, frame 3 is at index 6. 16-bit
// samples are scaled to between -1 and just under 1, while doubles keep their scale.
float sampleOf(const platform::components::StreamBuffer& b, size_t frame)
{
    const size_t i = frame * b.channels();
    return b.isDouble() ? float(b.doubles()[i]) : float(b.int16()[i]) / 32768.0f;
}

}  // namespace

LineDecoder::LineDecoder(Heard heard) : m_heard(std::move(heard))
{
    {
        MutexLock lock(m_mutex);
        m_ring.assign(kRingSamples, 0.0f);
    }
    // Started last, because run() uses the ring at once and takes indexes modulo its size, which
    // must not be 0.
    m_thread = std::thread([this] { run(); });
}

// The flag is set under the mutex so that the thread cannot miss it between its test and its wait.
// The join must end before the members go; samples still in the ring are not decoded.
LineDecoder::~LineDecoder()
{
    {
        MutexLock lock(m_mutex);
        m_quit = true;
    }
    m_wake.notifyAll();
    m_thread.join();
}

void LineDecoder::streamStart(const platform::components::StreamFormat& format)
{
    {
        MutexLock lock(m_mutex);
        // Adds up the previous stream before its rate and count are overwritten: 44100 samples at
        // 22050 Hz add 2 s.
        if (m_rate > 0) m_lineBefore += double(m_taken) / m_rate;
        m_rate = format.sampleRate;
        // The decoder belongs to the other thread and is not touched here. The new number tells
        // run() to drop it and take over the new rate.
        ++m_generation;
        m_head = m_fill = 0;
        m_lost = 0;
        m_taken = 0;
        m_takenAt = system_clock::now();
        m_finish = false;
        m_failed = false;
    }
    m_wake.notifyOne();
}

void LineDecoder::streamBuffer(const platform::components::StreamBuffer& buffer)
{
    const size_t frames = buffer.frames();
    {
        MutexLock lock(m_mutex);
        if (m_rate <= 0 || m_failed) return;
        // Counted before the test for room, because the line's clock moves on even when the buffer
        // is dropped.
        m_taken += frames;
        m_takenAt = system_clock::now();
        if (m_fill + frames > m_ring.size()) {
            m_lost += frames;
            m_dropped += frames;
        } else {
            for (size_t f = 0; f < frames; ++f) {
                m_ring[m_head] = sampleOf(buffer, f);
                m_head = (m_head + 1) % m_ring.size();
            }
            m_fill += frames;
        }
    }
    m_wake.notifyOne();
}

void LineDecoder::streamStop()
{
    {
        MutexLock lock(m_mutex);
        m_finish = true;
    }
    m_wake.notifyOne();
}

double LineDecoder::lineSeconds() const
{
    MutexLock lock(m_mutex);
    return m_lineBefore + (m_rate > 0 ? double(m_taken) / m_rate : 0.0);
}

uint64_t LineDecoder::droppedSamples() const
{
    MutexLock lock(m_mutex);
    return m_dropped;
}

bool LineDecoder::failed() const
{
    MutexLock lock(m_mutex);
    return m_failed;
}

// An empty ring is not enough: m_busy covers a chunk already taken out, and m_finish an end of
// stream not yet worked off. Calls found by then may still be waiting for deliver().
void LineDecoder::waitDecoded() const
{
    MutexLock lock(m_mutex);
    while (m_busy || m_fill > 0 || m_lost > 0 || m_finish) m_drained.wait(m_mutex);
}

bool LineDecoder::takeChunk(std::vector<float>& out, uint64_t& lost)
{
    lost = m_lost;
    m_lost = 0;
    const size_t n = std::min(m_fill, kChunkSamples);
    // The size is added first so that the unsigned difference cannot wrap: head 10 and fill 30
    // give 131072 + 10 - 30 = 131052.
    const size_t tail = (m_head + m_ring.size() - m_fill) % m_ring.size();
    out.resize(n);
    for (size_t i = 0; i < n; ++i) out[i] = m_ring[(tail + i) % m_ring.size()];
    m_fill -= n;
    return n > 0 || lost > 0;
}

void LineDecoder::run()
{
    runAsBatch();
    std::vector<float> chunk;
    chunk.reserve(kChunkSamples);
    MutexLock lock(m_mutex);
    while (!m_quit) {
        if (m_generation != m_decoderGeneration) {
            // A new stream: what the old decoder still held is gone with it.
            m_decoderGeneration = m_generation;
            m_decoderRate = m_rate;
            m_decoder.reset();
        }
        uint64_t lost = 0;
        const bool got = takeChunk(chunk, lost);
        // The end of a stream is acted on only when the ring is empty, so its last samples are
        // decoded before finish().
        if (!got && !m_finish) {
            m_busy = false;
            m_drained.notifyAll();
            m_wake.wait(m_mutex);
            continue;
        }
        m_busy = true;
        // Decoding runs unlocked so that the capture thread is not held up, and because onEvent
        // locks the same mutex from within the decoder's call.
        lock.unlock();
        if (got)
            decodeChunk(chunk, lost);
        else
            finishStream();
        lock.lock();
        if (!got) m_finish = false;
    }
    m_busy = false;
    m_drained.notifyAll();
}

void LineDecoder::finishStream()
{
    // An exception that left the thread's function would end the whole program, so it becomes
    // m_failed instead.
    try {
        if (m_decoder) m_decoder->finish();
    } catch (...) {
        MutexLock lock(m_mutex);
        m_failed = true;
    }
    m_decoder.reset();
}

void LineDecoder::decodeChunk(const std::vector<float>& chunk, uint64_t lost)
{
    try {
        if (!m_decoder) {
            m_decoder = std::make_unique<decoder::Decoder>(m_decoderRate,
                                                           [this](const decoder::Event& e) { onEvent(e); });
        }
        // Silence in place of what was dropped keeps the times after it right.
        const std::vector<float> silence(std::min<uint64_t>(lost, kRingSamples), 0.0f);
        // The block of silence is never longer than the ring, so a long loss goes in by pieces:
        // 300000 samples as 131072, 131072 and 37856.
        for (uint64_t left = lost; left > 0;) {
            const size_t n = size_t(std::min<uint64_t>(left, silence.size()));
            m_decoder->push(silence.data(), n);
            left -= n;
        }
        m_decoder->push(chunk.data(), chunk.size());
    } catch (...) {
        // The console goes on without the stack's decoding, never without its line.
        m_decoder.reset();
        // Emptying the counts lets waitDecoded() return. streamBuffer takes nothing more until the
        // next streamStart clears m_failed.
        MutexLock lock(m_mutex);
        m_failed = true;
        m_fill = 0;
        m_lost = 0;
    }
}

void LineDecoder::onEvent(const decoder::Event& e)
{
    {
        MutexLock lock(m_mutex);
        // Counts back from the newest sample: with 220500 taken at 22050 Hz, a call that began at
        // 4 s lies 132300 samples back, so it started 6 s before m_takenAt.
        const double behind = double(m_taken) - e.startSeconds * m_decoderRate;
        const auto back = std::chrono::duration_cast<system_clock::duration>(
            std::chrono::duration<double>(behind / m_decoderRate));
        m_named.push_back({e, m_takenAt - back, m_lineBefore + e.startSeconds});
    }
    m_delivery.post();
}

void LineDecoder::deliver()
{
    std::vector<Named> named;
    {
        MutexLock lock(m_mutex);
        // Swapping the list out lets m_heard run without the lock, so it may call lineSeconds()
        // without a deadlock.
        named.swap(m_named);
    }
    for (const Named& n : named) m_heard(n.call, n.start, n.line);
}

}  // namespace talu::console
