// SPDX-License-Identifier: Apache-2.0
#include "decoder/ChildCommand.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace talu::decoder {

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

// Closes a descriptor at the end of its scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset()
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

std::vector<char*> pointers(const std::vector<std::string>& words)
{
    std::vector<char*> out;
    out.reserve(words.size() + 1);
    for (const std::string& w : words) out.push_back(const_cast<char*>(w.c_str()));
    out.push_back(nullptr);
    return out;
}

int spawn(pid_t& pid, const std::vector<std::string>& argv, const std::vector<std::string>& environment, int input)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::vector<char*> args = pointers(argv), env = pointers(environment);
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), env.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// True when the command closed its input before taking all of it.
bool writeAll(int fd, const std::string& input, Clock::time_point deadline)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (size_t at = 0; at < input.size();) {
        const ssize_t n = ::write(fd, input.data() + at, input.size() - at);
        if (n > 0) {
            at += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return errno == EPIPE;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0) return false;
    }
    return false;
}

// Writes what fits before the deadline; a command that reads nothing, or
// ends first, just misses the rest. The SIGPIPE such a write raises is held
// back in this thread and taken here, so it never reaches the process.
void feed(int fd, const std::string& input, Clock::time_point deadline)
{
    sigset_t pipe, before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    if (writeAll(fd, input, deadline)) {
        const timespec now{0, 0};
        while (::sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// True once the child has ended, before the deadline.
bool awaitEnd(pid_t pid, int pidfd, Clock::time_point deadline)
{
    for (;;) {
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            const int rc = ::poll(&p, 1, msLeft(deadline));
            if (rc > 0) return true;
            if (rc == 0) return false;
            if (errno != EINTR) return false;
            continue;
        }
        // No pidfd (an old kernel): look now and then.
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string signalName(int signal)
{
    const char* name = ::sigdescr_np(signal);
    return name ? name : "unknown";
}

// True while a process of the group is still running. Read from /proc:
// kill(-group, 0) would also count the zombies that an init which never
// reaps keeps in the group.
bool groupRuns(pid_t group)
{
    std::error_code ec;
    std::filesystem::directory_iterator proc("/proc", ec);
    if (ec) return ::kill(-group, 0) == 0;
    for (const auto& entry : proc) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        // After the name in brackets: state, parent, group.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        long parent = 0, pgrp = 0;
        if (rest >> state >> parent >> pgrp && pgrp == group && state != 'Z' && state != 'X') return true;
    }
    return false;
}

// True once nothing of the group runs, before the deadline.
bool awaitGroupGone(pid_t group, Clock::time_point deadline)
{
    while (groupRuns(group)) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

CommandOutcome reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFSIGNALED(status)) return {CommandOutcome::End::Signalled, WTERMSIG(status), {}};
    return {CommandOutcome::End::Exited, WEXITSTATUS(status), {}};
}

}  // namespace

CommandOutcome runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                          const std::string& input, std::chrono::milliseconds timeout, std::chrono::milliseconds grace)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {CommandOutcome::End::NotStarted, 0, std::generic_category().message(errno)};
    Fd readEnd(fds[0]), writeEnd(fds[1]);
    pid_t pid = 0;
    const Clock::time_point deadline = Clock::now() + timeout;
    if (const int rc = spawn(pid, argv, environment, readEnd.fd); rc != 0)
        return {CommandOutcome::End::NotStarted, 0, std::generic_category().message(rc)};
    readEnd.reset();
    // By number: glibc 2.36 declares pidfd_open without C linkage.
    Fd pidfd(int(::syscall(SYS_pidfd_open, pid, 0)));
    feed(writeEnd.fd, input, deadline);
    writeEnd.reset();
    if (awaitEnd(pid, pidfd.fd, deadline)) return reap(pid);
    const Clock::time_point graceEnd = Clock::now() + grace;
    ::kill(-pid, SIGTERM);
    const bool ended = awaitEnd(pid, pidfd.fd, graceEnd);
    if (!ended) ::kill(-pid, SIGKILL);
    reap(pid);
    // What it started may outlive it, deaf to SIGTERM. The group's id is
    // not reused while any of it is left, so it is still theirs alone.
    if (ended && !awaitGroupGone(pid, graceEnd)) ::kill(-pid, SIGKILL);
    return {CommandOutcome::End::TimedOut, 0, {}};
}

std::string describe(const CommandOutcome& outcome, std::chrono::milliseconds timeout)
{
    switch (outcome.end) {
    case CommandOutcome::End::Exited: return "exited with status " + std::to_string(outcome.code);
    case CommandOutcome::End::Signalled:
        return "ended by signal " + std::to_string(outcome.code) + " (" + signalName(outcome.code) + ")";
    case CommandOutcome::End::TimedOut: {
        const double s = double(timeout.count()) / 1000.0;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", s);
        return std::string("ran past ") + buf + " s and was stopped";
    }
    case CommandOutcome::End::NotStarted: return "could not be started: " + outcome.error;
    }
    return {};
}

}  // namespace talu::decoder
