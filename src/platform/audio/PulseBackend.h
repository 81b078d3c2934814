// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/SoundBackend.h"
#include "platform/thread/ThreadSafety.h"

#include <cstdint>
#include <memory>

namespace talu::platform::audio {

class PulseContext;
class PulseMainloop;

// The sound system of the console: the PulseAudio (or pipewire-pulse)
// server through libpulse. One threaded mainloop for the backend's life, one
// context on it shared by every device; each WaveOut/WaveIn is one stream on
// the default sink/source.
//
// When the server goes away, the devices on it turn lost(); the next open()
// of any device makes a fresh context, so a restarted server is used again.
// Nothing here waits on the server for long: a playback open returns once
// its stream is set up or after a short wait, and finishes setting up on
// the mainloop (see PulseWaveOut).
// Without a server, open() fails with kResultNoDriver; nothing starts one.
//
// Threads: create and destroy on the main thread; devices keep the backend
// (and its mainloop thread) alive until they are gone.
class PulseBackend : public SoundBackend, public std::enable_shared_from_this<PulseBackend> {
public:
    static std::shared_ptr<PulseBackend> create();
    ~PulseBackend() override;

    std::unique_ptr<WaveOut> createWaveOut(const StreamInfo& info) override;
    std::unique_ptr<WaveIn> createWaveIn(const StreamInfo& info) override;

    // For the devices: the context, ready or still connecting; a new one
    // starts connecting when there is none, the last one was lost, or it has
    // not connected within its set-up time. Never waits for the server. Null
    // with the device result in `result` when a connect cannot even start.
    // Any thread but the mainloop's; takes the mainloop lock, so call it
    // without holding it.
    std::shared_ptr<PulseContext> context(uint32_t& result) EXCLUDES(m_contextMutex);
    const PulseMainloop& mainloop() const { return *m_loop; }

private:
    PulseBackend();

    std::shared_ptr<PulseMainloop> m_loop;
    // The top of its chain: taken before the mainloop lock, never under it.
    thread::Mutex m_contextMutex;
    std::shared_ptr<PulseContext> m_context GUARDED_BY(m_contextMutex);
};

}  // namespace talu::platform::audio
