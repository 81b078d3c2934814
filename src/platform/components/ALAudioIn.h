// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/WaveIn.h"
#include "platform/components/Stream.h"
#include "platform/thread/ThreadSafety.h"
#include "platform/thread/WorkerThread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace talu::platform::components {

// The format TALAudioIn captures in. Channels and SampleRate default to CD
// stereo; the line monitor sets 1 and 22050.
struct TALAudioFormat {
    uint32_t Channels = 2;
    uint32_t SampleRate = 44100;
    uint32_t Bits = 16;          // only 16-bit PCM is captured
    uint32_t BufferSize = 1024;  // sample frames per buffer
};

// Captures the default sound input and pushes it through its output pin:
// a start notice with the format, then every filled buffer whole, then a
// stop notice. Capture starts in Loaded() (when Enabled) and stops at
// destruction or on setEnabled(false).
//
// Start: start notice to the sinks, open the device, start it, then prepare
// and queue 40 buffers of BufferSize frames. The device's filled notices
// only go into a queue; a capture thread of the component's own delivers
// each buffer to the sinks in connection order, drops whatever a sink
// throws, and queues the buffer again, so that 40 stay on the device.
//
// A lost device (its sound server went away) is restarted by the capture
// thread itself: while no buffer comes back, it looks every
// RestartInterval() whether the device is lost, and if so releases it and
// opens, starts and fills a new one in the running capture's format; a
// failed attempt is dropped and tried again after the next interval. The
// sinks see a gap in the signal and no new start or stop notice. An attempt
// holds the component's lock, so a stop that comes meanwhile waits for it
// (the backend bounds an open without a server; PulseBackend fails at once
// or after its set-up timeout).
//
// Stop: deliveries end first (the one under way completes), then the device
// is reset, the buffers unprepared and freed, the device closed, and last
// the sinks receive the stop notice.
//
// Threads: construct, configure, Loaded(), setEnabled() and destroy on one
// thread (the window's). Sinks are called on the capture thread, with the
// component's lock held, so start, stop and delivery never overlap; they
// must not call back into this component. The counters may be read from any
// thread.
//
// Sinks must outlive the capture: destroy this component (or disable it)
// before any of its sinks.
class TALAudioIn {
public:
    static constexpr uint32_t kBufferCount = 40;

    TALAudioIn();
    // Stops capture; never throws (a failed reset is swallowed here).
    ~TALAudioIn();

    TALAudioIn(const TALAudioIn&) = delete;
    TALAudioIn& operator=(const TALAudioIn&) = delete;

    // --- settings; changes take effect at the next start ----------------
    // "Default" (any case) is the system's default input; any other name
    // fails to open with kResultBadDevice, as no other device is offered.
    std::string DeviceName() const;
    void setDeviceName(std::string name);
    TALAudioFormat AudioFormat() const;
    void setAudioFormat(const TALAudioFormat& format);
    bool Enabled() const;
    // Before Loaded() only records the setting. Afterwards true starts and
    // false stops capture, raising EALAudioError as Loaded() and stop do
    // ("Can't restart audio device." when the reset fails).
    void setEnabled(bool on);

    OutputPin& outputPin() { return m_output; }

    // Called by the owner once every component exists: starts capture when
    // Enabled. Throws EALAudioError "Can't open audio device." or "Can't
    // start audio device." (with the device's code); the sinks then have
    // had the start notice and the stop notice, and nothing is left open.
    void Loaded();

    bool isCapturing() const;

    // How long the capture thread waits for a buffer before it looks
    // whether the device was lost; 500 ms unless set. Used from the next
    // wait on.
    std::chrono::milliseconds RestartInterval() const;
    void setRestartInterval(std::chrono::milliseconds interval);

    // Buffers the device handed back short or empty while capturing, plus
    // each time every buffer was out of the device at once (the capture
    // thread fell behind by the whole queue, so signal was being lost).
    uint64_t droppedBuffers() const { return m_droppedBuffers.load(); }
    // Exceptions thrown by sinks during deliveries, caught and dropped.
    uint64_t sinkErrors() const { return m_sinkErrors.load(); }
    // Buffers delivered to the sinks since construction.
    uint64_t deliveredBuffers() const { return m_deliveredBuffers.load(); }
    // Lost devices replaced by a working one, and attempts that failed
    // (their device errors are dropped).
    uint64_t deviceRestarts() const { return m_deviceRestarts.load(); }
    uint64_t failedRestarts() const { return m_failedRestarts.load(); }

private:
    struct Buffer {
        std::vector<int16_t> samples;
        audio::WaveHeader header;
    };

    void startCapture() REQUIRES(m_mutex);
    void startDevice() REQUIRES(m_mutex);  // opens, starts and fills m_running
    void openDevice() REQUIRES(m_mutex);
    void queueBuffers() REQUIRES(m_mutex);
    uint32_t stopCapture() EXCLUDES(m_mutex);                         // returns the reset result
    uint32_t releaseDevice() REQUIRES(m_mutex);                       // returns the reset result
    void onFilled(audio::WaveHeader* header) EXCLUDES(m_countMutex);  // device thread
    void onCaptured(audio::WaveHeader* header) EXCLUDES(m_mutex);     // capture thread
    void restartIfLost() REQUIRES(m_mutex);                           // capture thread
    void deliver(audio::WaveHeader* header) REQUIRES(m_mutex);
    void requeue(audio::WaveHeader* header) REQUIRES(m_mutex);
    void addToDevice(audio::WaveHeader* header) REQUIRES(m_mutex);

    // The component's lock. Taken before the mainloop's (inside the device
    // calls), and that before m_countMutex and the capture queue's (the
    // filled handler).
    mutable thread::Mutex m_mutex ACQUIRED_BEFORE(m_countMutex);
    std::string m_deviceName GUARDED_BY(m_mutex) = "Default";
    TALAudioFormat m_format GUARDED_BY(m_mutex);
    bool m_enabled GUARDED_BY(m_mutex) = true;
    bool m_loaded GUARDED_BY(m_mutex) = false;
    bool m_capturing GUARDED_BY(m_mutex) = false;  // between a successful start and the stop
    OutputPin m_output;

    // Declared before m_device: the device must be gone before the memory
    // it may still hold is freed.
    std::vector<Buffer> m_buffers GUARDED_BY(m_mutex);
    std::unique_ptr<audio::WaveIn> m_device GUARDED_BY(m_mutex);
    // The format of the running capture; settings may change meanwhile.
    TALAudioFormat m_running GUARDED_BY(m_mutex);
    uint32_t m_bytesPerFrame GUARDED_BY(m_mutex) = 0;
    uint32_t m_captureChannels GUARDED_BY(m_mutex) = 0;

    // What the filled handler counts.
    thread::Mutex m_countMutex;
    bool m_counting GUARDED_BY(m_countMutex) = false;  // filled notices count toward droppedBuffers
    uint32_t m_onDevice GUARDED_BY(m_countMutex) = 0;  // buffers queued on the device

    // The filled buffers, delivered on the capture thread; its quiet job
    // looks whether the device was lost.
    thread::WorkerThread<audio::WaveHeader*> m_capture;

    std::atomic<uint64_t> m_droppedBuffers{0};
    std::atomic<uint64_t> m_sinkErrors{0};
    std::atomic<uint64_t> m_deliveredBuffers{0};
    std::atomic<uint64_t> m_deviceRestarts{0};
    std::atomic<uint64_t> m_failedRestarts{0};
};

}  // namespace talu::platform::components
