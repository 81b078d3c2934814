// SPDX-License-Identifier: Apache-2.0
// The device contract on PulseBackend, against a private sound server.

#include "support/DeviceContract.h"

#include "platform/audio/PulseBackend.h"
#include "support/PulseDaemon.h"

#include <thread>

namespace talu::test {
namespace {

using namespace platform::audio;

// Lets the typed suite run against a real server in real time; backend() dereferences m_backend,
// which stays empty until start() has returned true.
class PulseDevices {
public:
    bool start()
    {
        if (!m_daemon.start()) {
            // ADD_FAILURE records the error but does not leave the function, so the caller learns
            // of it from the false.
            ADD_FAILURE() << m_daemon.lastError();
            return false;
        }
        m_backend = PulseBackend::create();
        return true;
    }
    SoundBackend& backend() { return *m_backend; }

    void letTimePass(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }
    bool waitForNotices(const PulseNoticeLog& log, size_t count)
    {
        return log.waitForCount(count, std::chrono::seconds(5));
    }
    void loseServer() { m_daemon.kill(); }
    // Leaves m_backend alone: after loseServer() the suite goes on with the same backend object.
    bool restoreServer()
    {
        if (m_daemon.restart()) return true;
        ADD_FAILURE() << m_daemon.lastError();
        return false;
    }

private:
    // Declared before m_backend, so destroyed after it.
    PulseDaemon m_daemon;
    std::shared_ptr<PulseBackend> m_backend;
};

INSTANTIATE_TYPED_TEST_SUITE_P(PulseDeviceContract, DeviceContract, PulseDevices);

}  // namespace
}  // namespace talu::test
