// SPDX-License-Identifier: Apache-2.0
#include "support/ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

// Starts a program directly with posix_spawn, its output going to files, and can wait for it and
// read those files back. runProgram builds on spawnProgram, which leaves reaping the child to its
// caller.
extern char** environ;  // NOLINT(readability-redundant-declaration): unistd.h declares it only with _GNU_SOURCE

namespace talu::test {

std::string fileContents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// `argv` is taken by value because posix_spawn wants writable char pointers; these point into the
// copy, which lives until the call returns.
pid_t spawnProgram(std::vector<std::string> argv, const std::vector<std::string>& env, int input,
                   const std::filesystem::path& out, const std::filesystem::path& err)
{
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (std::string& a : argv) args.push_back(a.data());
    // Both arrays have to end with a null pointer, which is how the end of the list is found.
    args.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

ProgramOutcome runProgram(const std::vector<std::string>& argv, const std::filesystem::path& out,
                          const std::filesystem::path& err)
{
    std::vector<std::string> env;
    // Copies the test's environment, as spawnProgram passes on only what it is given.
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    const pid_t pid = spawnProgram(argv, env, -1, out, err);
    if (pid < 0) return {-1, "", "could not start " + argv.front()};
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, but what it wrote before that is still returned.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileContents(out), fileContents(err)};
}

}  // namespace talu::test
