// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace talu::test {

// A child process of the test (pulseaudio, pactl, pacat): started with its
// own environment, waited for with a bounded timeout, killed by its PID if
// still running when the handle goes.
class PulseChild {
public:
    PulseChild() = default;
    ~PulseChild();
    PulseChild(PulseChild&& other) noexcept;
    PulseChild& operator=(PulseChild&& other) noexcept;
    PulseChild(const PulseChild&) = delete;
    PulseChild& operator=(const PulseChild&) = delete;

    // argv[0] is looked up in PATH. `env` replaces the environment; output
    // goes to `logFile` (appended) or nowhere. False when it could not start.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& logFile = {});

    // The exit code once the child ended within the timeout; nullopt when it
    // still runs (or was never started).
    std::optional<int> wait(std::chrono::milliseconds timeout);

    // SIGKILL and reap.
    void kill();

    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // Runs a command to its end; its exit code, or nullopt on a timeout.
    static std::optional<int> run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                  std::chrono::milliseconds timeout, const std::string& logFile = {});

private:
    pid_t m_pid = -1;
};

// True while a process with this PID exists and is not a zombie (a daemon
// that left us is reaped by whoever adopted it, or never).
bool processAlive(pid_t pid);

// Waits until processAlive(pid) is false; false on a timeout.
bool waitForExit(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace talu::test
