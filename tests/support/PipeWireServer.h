// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace talu::test {

// A private PipeWire server with its PulseAudio service, as current
// desktops run it: dbus-daemon (a session bus, without which wireplumber
// exits), pipewire, wireplumber and pipewire-pulse, started by
// scripts/pipewire-test-daemon.sh in a runtime folder of their own with
// configuration written there. The graph runs at 22050 Hz with one mono
// null sink "line" as the default sink and its monitor as the default
// source. Each process is stopped by its PID.
//
// Not thread-safe; call from the test.
class PipeWireServer {
public:
    PipeWireServer() = default;
    ~PipeWireServer();
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    // Starts whatever of the four is not running in `dir` and waits until
    // the sink is the default; false (see `error`) when it could not.
    bool start(const std::string& dir, std::string& error);
    // SIGTERM to each in the reverse order of start, SIGKILL to any that
    // stays.
    void stop();
    // SIGKILL to pipewire-pulse and pipewire, as a crash of the server.
    // The session manager loses its server and goes with it; the bus stays
    // for a restart.
    void kill();

    // pipewire and pipewire-pulse are both there.
    bool isRunning() const;
    // pipewire-pulse: the process clients talk to.
    pid_t pid() const { return m_pids[kPulse]; }

    // The environment of a client of this server (empty before start()).
    const std::vector<std::string>& environment() const { return m_env; }

private:
    enum Process { kBus, kPipeWire, kSessionManager, kPulse, kCount };
    static const char* const kPidFiles[kCount];

    bool readEnvironment(const std::string& dir);
    void stopProcess(Process p);

    std::string m_dir;
    pid_t m_pids[kCount] = {-1, -1, -1, -1};
    std::vector<std::string> m_env;
};

}  // namespace talu::test
