// SPDX-License-Identifier: Apache-2.0
#include "support/PipeWireServer.h"

#include "support/PulseChild.h"

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace talu::test {

using namespace std::chrono_literals;

namespace {

// Brings up the private server by running the daemon script through PulseChild, then looks after
// the processes the script leaves behind by their PIDs alone. start() reads those PIDs from the
// files in the runtime folder and takes the client environment from a second call of the script;
// stop(), kill() and isRunning() work on the stored PIDs, where -1 stands for no process. As the
// processes outlive the script, their end is watched with waitForExit().
std::string scriptPath()
{
    return std::string(TALU_SOURCE_DIR) + "/scripts/pipewire-test-daemon.sh";
}

std::vector<std::string> scriptEnvironment()
{
    return {"PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"), "LC_ALL=C"};
}

pid_t readPid(const std::string& file)
{
    std::ifstream in(file);
    pid_t pid = -1;
    // A missing file, an unreadable number or one of 0 and below all give -1, since kill() with
    // such a value would signal a whole group of processes.
    return (in >> pid) && pid > 0 ? pid : -1;
}

}  // namespace

const char* const PipeWireServer::kPidFiles[kCount] = {"dbus.pid", "pipewire.pid", "wireplumber.pid",
                                                       "pipewire-pulse.pid"};

PipeWireServer::~PipeWireServer()
{
    stop();
}

bool PipeWireServer::start(const std::string& dir, std::string& error)
{
    m_dir = dir;
    // The processes are started from the script and outlive it; their
    // startup (four processes, the session manager's linking policy) takes
    // a second or two on a busy machine.
    const auto rc = PulseChild::run({"bash", scriptPath(), "start-in", dir}, scriptEnvironment(), 30s,
                                    dir + "/start.log");
    // Read before the exit code is looked at, so that stop() can end what a failed start left
    // running.
    for (int p = 0; p < kCount; ++p) m_pids[p] = readPid(dir + "/" + kPidFiles[p]);
    if (rc != 0) {
        // The folder goes with the test: keep what the script said.
        std::ifstream log(dir + "/start.log");
        error = "the PipeWire server did not start: "
                + std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
        stop();
        return false;
    }
    if (m_env.empty() && !readEnvironment(dir)) {
        error = "no client environment from " + scriptPath();
        stop();
        return false;
    }
    return true;
}

bool PipeWireServer::readEnvironment(const std::string& dir)
{
    const std::string file = dir + "/client.env";
    // PulseChild appends to its output file, so lines of an earlier call would be read again.
    std::filesystem::remove(file);
    if (PulseChild::run({"bash", scriptPath(), "env", dir}, scriptEnvironment(), 5s, file) != 0) return false;
    std::ifstream in(file);
    m_env = scriptEnvironment();
    for (std::string line; std::getline(in, line);)
        if (line.find('=') != std::string::npos) m_env.push_back(line);
    return m_env.size() > scriptEnvironment().size();
}

void PipeWireServer::stopProcess(Process p)
{
    const pid_t pid = m_pids[p];
    // Forgotten before the signals go out: a second stop() finds -1 and does nothing.
    m_pids[p] = -1;
    if (!processAlive(pid)) return;
    ::kill(pid, SIGTERM);
    if (!waitForExit(pid, 3s)) {
        ::kill(pid, SIGKILL);
        waitForExit(pid, 2s);
    }
}

void PipeWireServer::stop()
{
    for (int p = kCount - 1; p >= 0; --p) stopProcess(Process(p));
}

void PipeWireServer::kill()
{
    // Both get the signal before either is waited for, so they go together as in a crash.
    for (Process p : {kPulse, kPipeWire}) {
        if (processAlive(m_pids[p])) ::kill(m_pids[p], SIGKILL);
    }
    for (Process p : {kPulse, kPipeWire}) {
        waitForExit(m_pids[p], 3s);
        m_pids[p] = -1;
    }
    // wireplumber ends once its server is gone; a restart starts a new one.
    if (!waitForExit(m_pids[kSessionManager], 2s)) stopProcess(kSessionManager);
    m_pids[kSessionManager] = -1;
}

bool PipeWireServer::isRunning() const
{
    return processAlive(m_pids[kPipeWire]) && processAlive(m_pids[kPulse]);
}

}  // namespace talu::test
