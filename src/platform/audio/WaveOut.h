// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/PcmFormat.h"
#include "platform/audio/WaveHeader.h"

#include <functional>

namespace talu::platform::audio {

// A playback stream on the default output device.
//
// Contract (every backend):
// - open() returns kResultOk, or an error code and leaves the device closed.
//   A device is opened at most once at a time; open() on an open device
//   fails with kResultAllocated.
// - write() appends a prepared header to the play queue. Queued headers are
//   played in the order written, back to back, without gaps, while the
//   device is not paused. write() never blocks on playback.
// - When a header has been played, or handed back by reset(), its flags get
//   kHeaderDone (kHeaderInQueue cleared) and the done handler is called with
//   it, once per header, in queue order.
// - pause() holds playback where it is; restart() resumes it. A device
//   starts playing as soon as headers are queued unless paused.
// - reset() stops playback at once, hands every queued header back as done
//   and leaves the device unpaused and empty. It returns once every done
//   handler for those headers has run.
// - close() releases the device; it fails with kResultStillPlaying while
//   headers are queued (reset first).
// - Every call on a device that is not open returns kResultInvalidHandle.
// - lost() turns true when the device stopped working for good (its server
//   went away); from then on nothing more is played, prepare/write/pause/
//   restart fail with kResultNoDriver, reset() still hands the queued
//   headers back and close() still releases the device. The owner closes
//   it and opens a new one. open() without a server fails with
//   kResultNoDriver.
// - open() does not wait on a slow server: a device may finish setting up
//   after open() returned kResultOk (what is written meanwhile plays once
//   it is ready), and if that set-up fails it turns lost(). The lost
//   handler, when one was set before open(), runs once when the device
//   turns lost() after a successful open().
// - expectSound() says that a write is likely within a second or so (the
//   operator has pressed a control that sends). A device that idles cheaply
//   at the cost of a slower start may get ready for it; with no write it
//   falls back by itself after a while. It never changes what is played,
//   and a device that is not open ignores it.
// - soundEnds() says that nothing more is coming for now: what is queued is
//   the whole of the sound. A device that must follow the last header with
//   something of its own (silence, so that it plays whole) may put it there
//   at once rather than wait to see whether more comes; a later write starts
//   a new sound behind it. It never changes what is played, and a device
//   that is not open ignores it.
//
// Threads: calls may come from any thread, but not concurrently for one
// device (the owner serialises them). The done handler runs on a backend
// thread, or on the caller's thread inside reset(); it must only record the
// notice and wake someone, and never call back into the device. The lost
// handler runs on a backend thread or on the thread of a call that found
// the server gone, under the same rule.
class WaveOut {
public:
    using DoneHandler = std::function<void(WaveHeader*)>;
    // setUpFailed: the device never got to play (its set-up with the
    // server failed), rather than stopping while it worked.
    using LostHandler = std::function<void(bool setUpFailed)>;

    virtual ~WaveOut() = default;

    virtual uint32_t open(const PcmFormat& format, DoneHandler onDone) = 0;
    virtual uint32_t prepare(WaveHeader* header) = 0;
    virtual uint32_t unprepare(WaveHeader* header) = 0;
    virtual uint32_t write(WaveHeader* header) = 0;
    virtual uint32_t pause() = 0;
    virtual uint32_t restart() = 0;
    virtual uint32_t reset() = 0;
    virtual uint32_t close() = 0;
    // Devices that never turn lost() on their own may ignore it. By value:
    // the devices that keep it move it in.
    virtual void setLostHandler(LostHandler) {}  // NOLINT(performance-unnecessary-value-param)
    // Devices whose start costs nothing to get ready for ignore it.
    virtual void expectSound() {}
    // Devices that need nothing after the last header ignore it.
    virtual void soundEnds() {}

    virtual bool isOpen() const = 0;
    virtual bool lost() const = 0;
};

}  // namespace talu::platform::audio
