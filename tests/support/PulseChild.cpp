// SPDX-License-Identifier: Apache-2.0
#include "support/PulseChild.h"

#include "support/Eventually.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace talu::test {

using namespace std::chrono_literals;

// Holds one child process by its PID in a movable handle: start() spawns it, wait() or kill()
// reaps it, and m_pid is -1 whenever nothing is held. run() joins start() and wait() and leaves a
// child that timed out to the destructor, which kills it. processAlive() and waitForExit() take a
// bare PID, for daemons that waitpid() cannot reap because they are not children of the test.
PulseChild::~PulseChild()
{
    kill();
}

PulseChild::PulseChild(PulseChild&& other) noexcept : m_pid(other.m_pid)
{
    // The source gives up its PID, or both destructors would signal and reap the same process.
    other.m_pid = -1;
}

PulseChild& PulseChild::operator=(PulseChild&& other) noexcept
{
    if (this != &other) {
        kill();
        m_pid = other.m_pid;
        other.m_pid = -1;
    }
    return *this;
}

bool PulseChild::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& logFile)
{
    kill();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const char* out = logFile.empty() ? "/dev/null" : logFile.c_str();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The actions run in the order they were added, so stdout is already the log when stderr is
    // made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers lead into the caller's strings, which stay in place until the spawn call
    // returns.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    m_pid = pid;
    return true;
}

std::optional<int> PulseChild::wait(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0) return std::nullopt;
    std::optional<int> code;
    eventually(
        [&] {
            int status = 0;
            const pid_t r = waitpid(m_pid, &status, WNOHANG);
            // An end by signal is told as 128 plus its number, as shells do: SIGKILL, 9, gives
            // 137.
            if (r == m_pid) code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // waitpid() gives 0 while the child runs. An error also ends the wait, with no code.
            if (r == m_pid || r < 0) m_pid = -1;
            return m_pid == -1;
        },
        timeout, WhileWaiting::Sleep, 2ms);
    return code;
}

void PulseChild::kill()
{
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

std::optional<int> PulseChild::run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   std::chrono::milliseconds timeout, const std::string& logFile)
{
    PulseChild child;
    if (!child.start(argv, env, logFile)) return std::nullopt;
    return child.wait(timeout);
}

bool processAlive(pid_t pid)
{
    // Signal 0 only asks whether the PID exists; a zombie still passes, hence the look at its
    // state below.
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state follows the command name in parentheses.
    const auto close = line.rfind(')');
    // The name may itself hold parentheses, so the last one counts: in "42 (a) b) Z 1" the state
    // is two characters after it.
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

bool waitForExit(pid_t pid, std::chrono::milliseconds timeout)
{
    return eventually([pid] { return !processAlive(pid); }, timeout, WhileWaiting::Sleep, 2ms);
}

}  // namespace talu::test
