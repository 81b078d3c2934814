// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/SoundBackend.h"

#include <pulse/stream.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace talu::platform::audio {

class PulseBackend;
class PulseContext;
class PulseMainloop;

// The life of one Pulse stream behind a WaveIn or a WaveOut (Device): it
// takes the backend's context on open and lets it go on close or a failed
// open, owns the stream and its state callback, keeps open/lost, answers
// prepare/unprepare/close by the header rules, and hands headers back as
// done. The device on top keeps its connect flags and its data path; it
// connects inside openStream() and resets through resetStream().
//
// Threads: as the device contracts say. Members are guarded by the mainloop
// lock; m_open and m_lost are also read without it.
template <class Device>
class PulseStreamDevice : public Device {
public:
    using NoticeHandler = std::function<void(WaveHeader*)>;

    // Devices on top take this constructor as theirs.
    PulseStreamDevice(std::shared_ptr<PulseBackend> backend, StreamInfo info);

    uint32_t prepare(WaveHeader* header) override;
    uint32_t unprepare(WaveHeader* header) override;
    uint32_t close() override;

    bool isOpen() const override { return m_open; }
    bool lost() const override { return m_lost; }

protected:
    // With the mainloop lock held: sets up the stream for `sampleSpec`;
    // kResultOk once the device may be used, otherwise the device result.
    using Connect = std::function<uint32_t(const pa_sample_spec& sampleSpec)>;
    // The whole open(): format and context first, then `connect` under the
    // lock. A failed connect leaves nothing behind, the context included.
    uint32_t openStream(const PcmFormat& format, NoticeHandler onNotice, const Connect& connect);

    // With the mainloop lock held: `stop` silences the stream and takes the
    // queued headers in order; they are marked done, and their handlers run
    // once the lock is released.
    using Stop = std::function<void(std::vector<WaveHeader*>& handedBack)>;
    uint32_t resetStream(const Stop& stop);

    // --- with the mainloop lock held ---------------------------------------
    // A new stream with our state callback; the device adds its own.
    uint32_t createStream(const pa_sample_spec& sampleSpec);
    void releaseStream();
    uint32_t usable() const;
    void markLost(bool setUpFailed);
    // Marks a header done and calls the notice handler with it.
    void notify(WaveHeader* header);

    // Hooks, with the mainloop lock held. The stream changed state (on the
    // mainloop thread); by default a failed stream makes the device lost.
    virtual void streamStateChanged(pa_stream_state_t state);
    // Once, when the device turns lost.
    virtual void turnedLost(bool /*setUpFailed*/) {}
    // Headers still queued: close() refuses while there are.
    virtual bool holdsHeaders() const = 0;
    // Lets go of the device's own state of the stream before it is dropped.
    virtual void releaseStreamState() = 0;

    std::shared_ptr<PulseBackend> m_backend;
    const PulseMainloop& m_loop;
    const StreamInfo m_info;
    NoticeHandler m_onNotice;
    std::shared_ptr<PulseContext> m_context;
    pa_stream* m_stream = nullptr;

    std::atomic<bool> m_open{false};
    std::atomic<bool> m_lost{false};

private:
    static void onStateChanged(pa_stream* stream, void* self);
};

}  // namespace talu::platform::audio
