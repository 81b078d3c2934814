#pragma once

#include "platform/audio/PulseMainloop.h"

#include <pulse/context.h>

#include <chrono>
#include <memory>

namespace talu::platform::audio {

// One connection to the sound server on the backend's mainloop. Devices
// share it while it lasts; once the server went away it stays dead, and the
// backend makes a fresh one for the next open.
//
// Threads: connect() and the destructor take the mainloop lock themselves:
// call them from a thread other than the mainloop's, without that lock.
// handle(), isReady() and isGone() take no lock: call them with the mainloop
// lock held (a MainloopLock, or inside a callback on the mainloop thread).
// loop() from any thread.
class PulseContext {
public:
    // How long a connect or a stream set-up may take before it counts as
    // no server.
    static constexpr std::chrono::milliseconds kSetupTimeout{3000};

    // Connects to the default server. Returns the ready context, or null and
    // the device result in `result` (kResultNoDriver when there is no server).
    static std::shared_ptr<PulseContext> connect(std::shared_ptr<PulseMainloop> loop, uint32_t& result);

    // Disconnects; the mainloop must still run.
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    // With the mainloop lock held, as above.
    pa_context* handle() const { return m_context; }
    bool isReady() const;
    bool isGone() const;

    const PulseMainloop& loop() const { return *m_loop; }

private:
    PulseContext(std::shared_ptr<PulseMainloop> loop, pa_context* context);

    std::shared_ptr<PulseMainloop> m_loop;
    pa_context* m_context;
};

}  // namespace talu::platform::audio
