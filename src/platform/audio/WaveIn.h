// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/PcmFormat.h"
#include "platform/audio/WaveHeader.h"

#include <cstdint>
#include <functional>

namespace talu::platform::audio {

// A capture stream from the default input device.
//
// Contract (every backend):
// - open() returns kResultOk, or an error code and leaves the device closed.
// - addBuffer() queues a prepared header to be filled. Buffers are filled in
//   the order added, each completely (dwBytesRecorded = dwBufferLength)
//   before the next, with no samples lost between them while buffers are
//   queued. When no buffer is queued, arriving signal is dropped.
// - start() begins capturing; nothing is filled before it.
// - When a buffer is filled, or handed back by reset() (dwBytesRecorded then
//   tells how much of it holds signal, possibly 0), its flags get
//   kHeaderDone and the filled handler is called with it, in queue order.
// - reset() stops capture and hands every queued buffer back as done; it
//   returns once every handler for those buffers has run.
// - close() releases the device; it fails with kResultStillPlaying while
//   buffers are queued.
// - Every call on a device that is not open returns kResultInvalidHandle.
// - lost() turns true when the device stopped working for good; then the
//   rules of WaveOut::lost() apply (reset and close still work).
// - lostFrames() counts, over the device's life, the frames of signal that
//   arrived while capturing and never reached a buffer: none was queued, or
//   the backend lost them on its way (a server's hole). Read from the filled
//   handler it places each loss before that buffer: frames dropped for want
//   of a buffer all came before it; a backend's own loss may fall inside it.
//
// Threads: as for WaveOut. The filled handler runs on a backend thread or
// inside reset(); it must only record the notice and wake someone.
class WaveIn {
public:
    using FilledHandler = std::function<void(WaveHeader*)>;

    virtual ~WaveIn() = default;

    virtual uint32_t open(const PcmFormat& format, FilledHandler onFilled) = 0;
    virtual uint32_t prepare(WaveHeader* header) = 0;
    virtual uint32_t unprepare(WaveHeader* header) = 0;
    virtual uint32_t addBuffer(WaveHeader* header) = 0;
    virtual uint32_t start() = 0;
    virtual uint32_t reset() = 0;
    virtual uint32_t close() = 0;

    virtual bool isOpen() const = 0;
    virtual bool lost() const = 0;
    virtual uint64_t lostFrames() const = 0;
};

}  // namespace talu::platform::audio
