// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/PeriodicTimer.h"
#include "platform/components/ChainAudioFormat.h"
#include "platform/components/Stream.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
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
    static constexpr int64_t kTickUnits = 10000;  // one 1 ms tick in 100 ns units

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
    // zero rate, channel count or buffer size, or bits other than 16.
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
    uint64_t buffersMade() const;
    uint64_t droppedErrors() const;  // errors caught during buffer delivery
    uint64_t lostWakeups() const;    // wake-ups beyond kMaxOwedBuffers

private:
    void startClock();
    void stopClock();
    void onTick();
    void clockLoop();
    void makeBuffer();

    mutable std::mutex m_mutex;  // guards the settings and the clock state below
    std::condition_variable m_wake;  // clock thread: owed > 0 or quit
    std::condition_variable m_idle;  // waitIdle(): owed == 0 and not busy

    double m_frequency = 0.0;
    int m_amplitude = 0;
    float m_phase = 0.0f;
    TALSignalType m_signalType = TALSignalType::atTone;
    ChainAudioFormat m_format;
    bool m_enabled = false;  // controlling thread only

    // Clock state.
    ChainAudioFormat m_runFormat;  // format of the current run
    int64_t m_interval = 0;
    int64_t m_accumulator = 0;
    uint32_t m_owed = 0;
    bool m_busy = false;
    bool m_quit = false;
    uint64_t m_buffersMade = 0;
    uint64_t m_droppedErrors = 0;
    uint64_t m_lostWakeups = 0;

    // Clock thread only while it runs.
    float m_runningPhase = 0.0f;
    std::vector<int16_t> m_samples;  // one channel
    std::vector<int16_t> m_frames;   // interleaved, all channels

    std::thread m_clock;
    audio::PeriodicTimer::Subscription m_tick;
    OutputPin m_outputPin;
};

}  // namespace talu::platform::components
