// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/audio/PulseMainloop.h"

#include <pulse/context.h>
#include <pulse/stream.h>

#include <chrono>
#include <memory>
#include <vector>

namespace talu::platform::audio {

// One connection to the sound server on the backend's mainloop. Devices
// share it while it lasts; once the server went away it stays dead, and the
// backend makes a fresh one for the next open.
//
// It also keeps the streams that a device gave up while the server had not
// yet answered their creation: such a stream cannot be deleted before the
// server names it, so it is held here, deleted once the server answers, and
// new streams wait until none is left (the server never holds a stream of
// ours that nobody uses next to its replacement).
//
// Threads: start() and the destructor take the mainloop lock themselves:
// call them from a thread other than the mainloop's, without that lock.
// waitUntilReady() waits on the mainloop's condition: call it with the lock
// held, never on the mainloop thread. handle(),
// isReady(), isGone(), connectTimedOut(), adopt() and holdsAbandoned() take
// no lock: call them with the mainloop lock held (a MainloopLock, or inside a
// callback on the mainloop thread). loop() from any thread.
class PulseContext {
public:
    // How long a connect or a stream set-up may take before it counts as
    // no server.
    static constexpr std::chrono::milliseconds kSetupTimeout{3000};

    // Starts connecting to the default server and returns at once. Null and
    // the device result in `result` when the connect could not even start.
    static std::shared_ptr<PulseContext> start(const std::shared_ptr<PulseMainloop>& loop, uint32_t& result);

    // Disconnects; the mainloop must still run.
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    // With the mainloop lock held, as above.
    pa_context* handle() const { return m_context; }
    bool isReady() const;
    bool isGone() const;
    // Still connecting after kSetupTimeout: the server does not answer.
    bool connectTimedOut() const;
    // Waits (not on the mainloop thread) until the context is ready or gone,
    // at most `timeout`; kResultOk when ready, otherwise the device result.
    uint32_t waitUntilReady(std::chrono::milliseconds timeout) const;

    // Takes over a stream a device gives up while it is still being created
    // (its callbacks cleared, our reference passed on).
    void adopt(pa_stream* stream);
    // True while such a stream is still on the server or on its way there.
    bool holdsAbandoned() const { return !m_abandoned.empty(); }

    const PulseMainloop& loop() const { return *m_loop; }

private:
    PulseContext(std::shared_ptr<PulseMainloop> loop, pa_context* context);
    static void onAbandonedState(pa_stream* stream, void* self);

    std::shared_ptr<PulseMainloop> m_loop;
    pa_context* m_context;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    std::vector<pa_stream*> m_abandoned;  // guarded by the mainloop lock
};

}  // namespace talu::platform::audio
