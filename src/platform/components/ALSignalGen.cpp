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
}

double TALSignalGen::Frequency() const
{
    thread::MutexLock lock(m_mutex);
    return m_frequency;
}

void TALSignalGen::setFrequency(double hertz)
{
    thread::MutexLock lock(m_mutex);
    m_frequency = hertz < 0.0 ? 0.0 : hertz;
}

int TALSignalGen::Amplitude() const
{
    thread::MutexLock lock(m_mutex);
    return m_amplitude;
}

void TALSignalGen::setAmplitude(int amplitude)
{
    thread::MutexLock lock(m_mutex);
    m_amplitude = std::clamp(amplitude, 0, 32767);
}

float TALSignalGen::Phase() const
{
    thread::MutexLock lock(m_mutex);
    return m_phase;
}

void TALSignalGen::setPhase(float radians)
{
    thread::MutexLock lock(m_mutex);
    m_phase = radians;
}

TALSignalType TALSignalGen::SignalType() const
{
    thread::MutexLock lock(m_mutex);
    return m_signalType;
}

void TALSignalGen::setSignalType(TALSignalType type)
{
    thread::MutexLock lock(m_mutex);
    m_signalType = type;
}

void TALSignalGen::setAudioFormat(const ChainAudioFormat& format)
{
    if (format.SampleRate == 0 || format.Channels == 0 || format.BufferSize == 0 || format.Bits != 16)
        throw std::invalid_argument("TALSignalGen: unsupported audio format");
    // A period of 0 would owe a buffer for ever at every tick.
    if (generatorInterval(format.SampleRate, format.BufferSize) <= 0)
        throw std::invalid_argument("TALSignalGen: sample rate too high for the buffer size");
    thread::MutexLock lock(m_mutex);
    m_format = format;
}

void TALSignalGen::setEnabled(bool enabled)
{
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    if (enabled) {
        StreamFormat format;
        {
            thread::MutexLock lock(m_mutex);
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
    if (m_clock.onWorkerThread()) throw std::logic_error("TALSignalGen: restarted from its own clock thread");
    m_clock.stop();  // joins a thread left by a stop on itself, before its buffers are touched
    {
        thread::MutexLock lock(m_mutex);
        m_runFormat = m_format;
        m_runningPhase = m_phase;  // every run starts afresh at Phase
        m_period100ns = generatorInterval(m_runFormat.SampleRate, m_runFormat.BufferSize);
        m_elapsed100ns = 0;
    }
    m_samples.assign(m_runFormat.BufferSize, 0);
    m_frames.assign(size_t(m_runFormat.BufferSize) * m_runFormat.Channels, 0);
    m_clock.start({[this](Wakeup&) { makeBuffer(); }});
    m_tick = audio::PeriodicTimer::subscribe(audio::PeriodicTimer::current(), [this] { onTick(); });
}

void TALSignalGen::stopClock()
{
    m_tick.reset();  // returns once no tick is under way, so nothing is owed after this
    // On the clock thread itself (a sink switched us off) the thread ends
    // after this delivery and is joined at the next start or destruction.
    m_clock.stop();
}

void TALSignalGen::onTick()
{
    uint32_t due = 0;
    {
        thread::MutexLock lock(m_mutex);
        m_elapsed100ns += kTick100ns;
        while (m_elapsed100ns > m_period100ns) {
            ++due;
            m_elapsed100ns -= m_period100ns;
        }
    }
    uint64_t lost = 0;
    for (; due > 0; --due)
        if (!m_clock.post({})) ++lost;
    if (lost == 0) return;
    thread::MutexLock lock(m_mutex);
    m_lostWakeups += lost;
}

// Clock thread.
void TALSignalGen::makeBuffer()
{
    int amplitude;
    double frequency;
    TALSignalType type;
    {
        thread::MutexLock lock(m_mutex);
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
        thread::MutexLock lock(m_mutex);
        ++m_droppedErrors;
    }
    thread::MutexLock lock(m_mutex);
    ++m_buffersMade;
}

uint64_t TALSignalGen::buffersMade() const
{
    thread::MutexLock lock(m_mutex);
    return m_buffersMade;
}

uint64_t TALSignalGen::droppedErrors() const
{
    thread::MutexLock lock(m_mutex);
    return m_droppedErrors;
}

uint64_t TALSignalGen::lostWakeups() const
{
    thread::MutexLock lock(m_mutex);
    return m_lostWakeups;
}

bool TALSignalGen::waitIdle(std::chrono::milliseconds timeout)
{
    return m_clock.waitIdle(timeout);
}

}  // namespace talu::platform::components
