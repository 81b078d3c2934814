// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "support/DelayProxy.h"

#include <memory>
#include <string>

namespace talu::test {

class PulseDaemon;

// The private daemon as a sound server on another machine: its native
// protocol on a loopback TCP port (anonymous clients allowed), with a
// DelayProxy in front that delays both directions. A client pointed at the
// proxy talks to the daemon over TCP, as with PULSE_SERVER=tcp:host:port,
// with every packet late; anything that connects before, or through the
// daemon's own environment, keeps the daemon's local socket (the tests'
// recorder, so that it hears what the server played when it played it).
//
// Use from the test's thread; the daemon must outlive this.
class RemoteServer {
public:
    RemoteServer(const PulseDaemon& daemon, DelayProxy::Options line);
    ~RemoteServer();  // stops the proxy; puts PULSE_SERVER back
    RemoteServer(const RemoteServer&) = delete;
    RemoteServer& operator=(const RemoteServer&) = delete;

    // Opens the daemon's TCP port and starts the proxy. False (see
    // lastError()) when either fails.
    bool start();
    // Connections this process makes from now on go through the proxy.
    void pointProcessHere();

    std::string serverAddress() const { return m_proxy ? m_proxy->serverAddress() : std::string(); }
    const DelayProxy* proxy() const { return m_proxy.get(); }
    const std::string& lastError() const { return m_error; }

private:
    const PulseDaemon& m_daemon;
    DelayProxy::Options m_line;
    std::unique_ptr<DelayProxy> m_proxy;
    std::string m_error;
    std::string m_savedServer;
    bool m_hadServer = false;
    bool m_pointed = false;
};

}  // namespace talu::test
