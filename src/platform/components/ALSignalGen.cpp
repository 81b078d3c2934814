// SPDX-License-Identifier: Apache-2.0
#include "platform/components/ALSignalGen.h"

#include "platform/components/ToneRoutine.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace talu::platform::components {

TALSignalGen::TALSignalGen() = default;

TALSignalGen::~TALSignalGen()
{
    // Sinks may be gone already at tear-down, so no stop notice is sent.
    if (m_enabled) stopClock();
    if (m_clock.joinable()) m_clock.join();
}

double TALSignalGen::Frequency() const
{
    std::lock_guard lock(m_mutex);
    return m_frequency;
}

void TALSignalGen::setFrequency(double hertz)
{
    std::lock_guard lock(m_mutex);
    m_frequency = hertz < 0.0 ? 0.0 : hertz;
}

int TALSignalGen::Amplitude() const
{
    std::lock_guard lock(m_mutex);
    return m_amplitude;
}

void TALSignalGen::setAmplitude(int amplitude)
{
    std::lock_guard lock(m_mutex);
    m_amplitude = std::clamp(amplitude, 0, 32767);
}

float TALSignalGen::Phase() const
{
    std::lock_guard lock(m_mutex);
    return m_phase;
}

void TALSignalGen::setPhase(float radians)
{
    std::lock_guard lock(m_mutex);
    m_phase = radians;
}

TALSignalType TALSignalGen::SignalType() const
{
    std::lock_guard lock(m_mutex);
    return m_signalType;
}

void TALSignalGen::setSignalType(TALSignalType type)
{
    std::lock_guard lock(m_mutex);
    m_signalType = type;
}

void TALSignalGen::setAudioFormat(const ChainAudioFormat& format)
{
    if (format.SampleRate == 0 || format.Channels == 0 || format.BufferSize == 0 || format.Bits != 16)
        throw std::invalid_argument("TALSignalGen: unsupported audio format");
    std::lock_guard lock(m_mutex);
    m_format = format;
}

void TALSignalGen::setEnabled(bool enabled)
{
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    if (enabled) {
        StreamFormat format;
        {
            std::lock_guard lock(m_mutex);
            format = {double(m_format.SampleRate), m_format.Channels, m_format.Bits};
        }
        // The clock starts even when a sink rejects the start notice, so
        // that Enabled() and the running clock never disagree.
        std::exception_ptr failure;
        try {
            m_outputPin.sendStart(format);
        } catch (...) {
            failure = std::current_exception();
        }
        startClock();
        if (failure) std::rethrow_exception(failure);
    } else {
        stopClock();
        m_outputPin.sendStop();
    }
}

void TALSignalGen::startClock()
{
    if (m_clock.joinable()) {
        if (m_clock.get_id() == std::this_thread::get_id())
            throw std::logic_error("TALSignalGen: restarted from its own clock thread");
        m_clock.join();  // left by a stop on the clock thread itself
    }
    {
        std::lock_guard lock(m_mutex);
        m_runFormat = m_format;
        m_runningPhase = m_phase;  // every run starts afresh at Phase
        m_interval = generatorInterval(m_runFormat.SampleRate, m_runFormat.BufferSize);
        m_accumulator = 0;
        m_owed = 0;
        m_busy = false;
        m_quit = false;
        m_samples.assign(m_runFormat.BufferSize, 0);
        m_frames.assign(size_t(m_runFormat.BufferSize) * m_runFormat.Channels, 0);
    }
    m_clock = std::thread([this] { clockLoop(); });
    m_tick = audio::PeriodicTimer::subscribe(audio::PeriodicTimer::current(), [this] { onTick(); });
}

void TALSignalGen::stopClock()
{
    m_tick.reset();  // returns once no tick is under way, so nothing is owed after this
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_owed = 0;
    }
    m_wake.notify_all();
    m_idle.notify_all();
    // On the clock thread itself (a sink switched us off) the thread ends
    // after this delivery and is joined at the next start or destruction.
    if (m_clock.joinable() && m_clock.get_id() != std::this_thread::get_id()) m_clock.join();
}

void TALSignalGen::onTick()
{
    bool woke = false;
    {
        std::lock_guard lock(m_mutex);
        m_accumulator += kTickUnits;
        while (m_accumulator > m_interval) {
            if (m_owed < kMaxOwedBuffers)
                ++m_owed;
            else
                ++m_lostWakeups;
            m_accumulator -= m_interval;
            woke = true;
        }
    }
    if (woke) m_wake.notify_one();
}

void TALSignalGen::clockLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || m_owed > 0; });
        if (m_quit) break;
        --m_owed;
        m_busy = true;
        lock.unlock();
        makeBuffer();
        lock.lock();
        m_busy = false;
        ++m_buffersMade;
        if (m_owed == 0) m_idle.notify_all();
    }
    m_idle.notify_all();
}

// Clock thread.
void TALSignalGen::makeBuffer()
{
    int amplitude;
    double frequency;
    TALSignalType type;
    {
        std::lock_guard lock(m_mutex);
        amplitude = m_amplitude;
        frequency = m_frequency;
        type = m_signalType;
    }
    if (type == TALSignalType::atTone) {
        const auto ratio = float(frequency / double(m_runFormat.SampleRate));
        makeTone(m_samples, int16_t(amplitude), ratio, m_runningPhase);
    } else {
        std::fill(m_samples.begin(), m_samples.end(), int16_t(0));
    }
    const uint32_t channels = m_runFormat.Channels;
    for (size_t n = 0; n < m_samples.size(); ++n)
        std::fill_n(m_frames.begin() + long(n * channels), channels, m_samples[n]);

    try {
        m_outputPin.sendBuffer(StreamBuffer(std::span<const int16_t>(m_frames), channels));
    } catch (...) {
        // Nobody on this thread could report it; the sink keeps its own state.
        std::lock_guard lock(m_mutex);
        ++m_droppedErrors;
    }
}

uint64_t TALSignalGen::buffersMade() const
{
    std::lock_guard lock(m_mutex);
    return m_buffersMade;
}

uint64_t TALSignalGen::droppedErrors() const
{
    std::lock_guard lock(m_mutex);
    return m_droppedErrors;
}

uint64_t TALSignalGen::lostWakeups() const
{
    std::lock_guard lock(m_mutex);
    return m_lostWakeups;
}

bool TALSignalGen::waitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [this] { return m_owed == 0 && !m_busy; });
}

}  // namespace talu::platform::components
