// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/PeriodicTimer.h"
#include "platform/components/ChainAudioFormat.h"
#include "platform/components/Stream.h"
#include "platform/thread/ThreadSafety.h"
#include "platform/thread/WorkerThread.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace talu::platform::components {

enum class TALSignalType { atTone, atTriangle, atSquare, atSawToothUp, atSawToothDown };

// A tone generator with its own clock. While enabled, a clock thread paced by
// the process's 1 ms PeriodicTimer makes one buffer of `AudioFormat.BufferSize`
// frames every interval (46.4399 ms at 22050 Hz / 1024) and hands it down
// `outputPin()` synchronously on that thread.
//
// Threads: the settings and setEnabled() belong to one controlling thread
// (the UI thread). The clock thread exists only while enabled; it is joined
// by setEnabled(false) and by the destructor. Sinks receive the start and
// stop notices on the controlling thread, buffers on the clock thread.
class TALSignalGen {
public:
    static constexpr uint32_t kMaxOwedBuffers = 10000;
    static constexpr int64_t kTick100ns = 10000;  // one 1 ms tick

    TALSignalGen();
    ~TALSignalGen();

    TALSignalGen(const TALSignalGen&) = delete;
    TALSignalGen& operator=(const TALSignalGen&) = delete;

    // Hertz; a negative value is stored as 0.
    double Frequency() const;
    void setFrequency(double hertz);
    // Peak value; kept within 0..32767.
    int Amplitude() const;
    void setAmplitude(int amplitude);
    // Radians at which every run starts; a value outside [0, 2*pi) makes the
    // generator deliver silence.
    float Phase() const;
    void setPhase(float radians);
    // Only atTone produces sound; any other type delivers silent buffers.
    TALSignalType SignalType() const;
    void setSignalType(TALSignalType type);
    // Takes effect at the next enabling. Throws std::invalid_argument for a
    // zero rate, channel count or buffer size, bits other than 16, or a
    // buffer period that rounds to nothing (a rate above about 2e7 times
    // the buffer size), which no clock could keep.
    const ChainAudioFormat& AudioFormat() const { return m_format; }
    void setAudioFormat(const ChainAudioFormat& format);

    bool Enabled() const { return m_enabled; }
    // true: phase restarts at Phase(), the start notice goes down the chain,
    // then the clock starts. false: the clock stops (its thread is joined
    // here, unless called on the clock thread itself), then the stop notice
    // goes down the chain. Setting the current value does nothing. An error
    // a sink raises on the start or stop notice reaches the caller, after
    // the switch has taken effect.
    void setEnabled(bool enabled);

    OutputPin& outputPin() { return m_outputPin; }

    // Waits until the clock thread has made every buffer owed so far (or the
    // clock is stopped). False on timeout. Any thread but the clock thread.
    bool waitIdle(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Counters since construction.
    uint64_t buffersMade() const EXCLUDES(m_mutex);
    uint64_t droppedErrors() const EXCLUDES(m_mutex);  // errors caught during buffer delivery
    uint64_t lostWakeups() const EXCLUDES(m_mutex);    // wake-ups beyond kMaxOwedBuffers

private:
    struct Wakeup {};  // one buffer owed

    void startClock() EXCLUDES(m_mutex);
    void stopClock() EXCLUDES(m_mutex);
    void onTick() EXCLUDES(m_mutex);
    void makeBuffer() EXCLUDES(m_mutex);

    // Guards the settings and the clock's accounting. Taken after the
    // timer's lock (onTick), before the clock's queue.
    mutable thread::Mutex m_mutex;

    double m_frequency GUARDED_BY(m_mutex) = 0.0;
    int m_amplitude GUARDED_BY(m_mutex) = 0;
    float m_phase GUARDED_BY(m_mutex) = 0.0f;
    TALSignalType m_signalType GUARDED_BY(m_mutex) = TALSignalType::atTone;
    ChainAudioFormat m_format GUARDED_BY(m_mutex);
    bool m_enabled = false;  // controlling thread only

    int64_t m_period100ns GUARDED_BY(m_mutex) = 0;   // one buffer's worth of time
    int64_t m_elapsed100ns GUARDED_BY(m_mutex) = 0;  // since the last buffer fell due
    uint64_t m_buffersMade GUARDED_BY(m_mutex) = 0;
    uint64_t m_droppedErrors GUARDED_BY(m_mutex) = 0;
    uint64_t m_lostWakeups GUARDED_BY(m_mutex) = 0;

    // Set while no clock runs; the clock thread's own while it runs.
    ChainAudioFormat m_runFormat;  // format of the current run
    float m_runningPhase = 0.0f;
    std::vector<int16_t> m_samples;  // one channel
    std::vector<int16_t> m_frames;   // interleaved, all channels

    OutputPin m_outputPin;
    thread::WorkerThread<Wakeup> m_clock{kMaxOwedBuffers};
    audio::PeriodicTimer::Subscription m_tick;
};

}  // namespace talu::platform::components
