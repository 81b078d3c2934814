// SPDX-License-Identifier: Apache-2.0
#include "support/RemoteServer.h"

#include "support/PulseDaemon.h"

#include <stdlib.h>

namespace talu::test {

RemoteServer::RemoteServer(const PulseDaemon& daemon, DelayProxy::Options line) : m_daemon(daemon), m_line(line) {}

RemoteServer::~RemoteServer()
{
    if (m_proxy) m_proxy->stop();
    if (!m_pointed) return;
    // NOLINTBEGIN(concurrency-mt-unsafe): once the test's clients are gone
    if (m_hadServer)
        setenv("PULSE_SERVER", m_savedServer.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    // NOLINTEND(concurrency-mt-unsafe)
}

bool RemoteServer::start()
{
    // A port taken between asking and loading is taken by someone else:
    // try another.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const uint16_t port = freeLoopbackPort();
        if (port == 0) continue;
        const int rc = m_daemon.pactl({"load-module", "module-native-protocol-tcp", "port=" + std::to_string(port),
                                       "listen=127.0.0.1", "auth-anonymous=1"});
        if (rc != 0) continue;
        m_proxy = std::make_unique<DelayProxy>(port, m_line);
        if (!m_proxy->start()) {
            m_error = "the delaying proxy cannot listen";
            m_proxy.reset();
            return false;
        }
        return true;
    }
    m_error = "the daemon did not open a TCP port";
    return false;
}

void RemoteServer::pointProcessHere()
{
    if (!m_proxy) return;
    if (!m_pointed) {
        const char* now = getenv("PULSE_SERVER");
        m_hadServer = now != nullptr;
        m_savedServer = now ? now : "";
        m_pointed = true;
    }
    // NOLINTNEXTLINE(concurrency-mt-unsafe): set before the test starts a thread that reads it
    setenv("PULSE_SERVER", m_proxy->serverAddress().c_str(), 1);
}

}  // namespace talu::test
