// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace talu::test {

class PipeWireServer;

// True when the end-to-end tests run against PipeWire
// (TALU_TEST_SERVER=pipewire). What is played arrives there bit-exact too,
// but a stream starts and stops about two graph cycles (12 ms with the
// test server's 128-frame cycle, 23 ms with 256) later than on PulseAudio.
bool serverIsPipeWire();

// A private PulseAudio daemon for end-to-end tests: its own temporary
// runtime folder, no default configuration (-n), the native protocol and one
// null sink "line" at 22050 Hz mono s16le set as the default sink (so its
// monitor "line.monitor" is the default source). start() points this process
// at it through the environment (PULSE_SERVER, XDG_RUNTIME_DIR, ...), so a
// user's own sound server is never touched; the destructor stops it by PID,
// removes the folder and restores the environment.
//
// With TALU_TEST_SERVER=pipewire in the environment the same is served by
// PipeWire and its PulseAudio service instead (see PipeWireServer): the
// same sink and monitor names, rate and format, reached the same way.
//
// One daemon per process at a time. Not thread-safe; call from the test.
class PulseDaemon {
public:
    struct Options {
        // Off by default: with rewinds a stream's first milliseconds can be
        // mixed into audio the monitor already delivered, so bit-exact
        // recordings need them off. A real sink rewinds, so latency
        // measurements turn them on. PipeWire never rewinds.
        bool rewinds = false;
    };

    PulseDaemon();
    explicit PulseDaemon(Options options);
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    // Starts the daemon and waits until it serves. False (see lastError())
    // when it could not.
    bool start();
    // SIGTERM by PID and wait for it to go.
    void stop();
    // SIGKILL by PID, as a crash: clients see the connection drop. On
    // PipeWire both pipewire and pipewire-pulse go.
    void kill();
    // start() again in the same folder, after stop() or kill().
    bool restart() { return start(); }

    bool isRunning() const;
    pid_t pid() const { return m_pid; }
    const std::string& runtimeDir() const { return m_dir; }
    std::string serverAddress() const;
    const std::string& lastError() const { return m_error; }

    // The environment for child processes that talk to this daemon.
    std::vector<std::string> environment() const;

    // Runs pactl with these arguments against the daemon; its exit code, or
    // -1 when it did not finish in time.
    int pactl(const std::vector<std::string>& args) const;
    // The same, returning what it printed (empty when it failed).
    std::string pactlOutput(const std::vector<std::string>& args) const;

    static constexpr uint32_t kSampleRate = 22050;
    static constexpr const char* kSinkName = "line";
    static constexpr const char* kMonitorName = "line.monitor";

private:
    void pointProcessHere();
    void restoreEnvironment();

    Options m_options;
    std::unique_ptr<PipeWireServer> m_pipewire;  // null: PulseAudio
    std::string m_dir;
    std::string m_error;
    pid_t m_pid = -1;
    std::vector<std::pair<std::string, std::string>> m_savedEnv;  // name, value ("\x01" = unset)
    bool m_envPointed = false;
};

}  // namespace talu::test
