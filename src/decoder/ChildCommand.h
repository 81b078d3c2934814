// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs one command to its end, or until its time is up: no shell, the
// words handed to execvp as they are. The command gets `input` on its
// standard input, our standard error as both its standard output and error
// (our standard output carries events only), default signal handling and
// an empty signal mask whatever this process blocks, and a process group of
// its own, so that what it starts is stopped with it.

#include <chrono>
#include <string>
#include <vector>

namespace talu::decoder {

struct CommandOutcome {
    enum class End { Exited, Signalled, TimedOut, NotStarted };
    End end = End::Exited;
    int code = 0;       // Exited: the exit status; Signalled: the signal
    std::string error;  // NotStarted: why
};

// Past the timeout the command's group gets SIGTERM, and SIGKILL `grace`
// later if it is still there. `environment` is the whole environment
// ("NAME=value"). Blocks the calling thread meanwhile. A command that
// leaves its input unread costs it that input, never this process a SIGPIPE.
CommandOutcome runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                          const std::string& input, std::chrono::milliseconds timeout,
                          std::chrono::milliseconds grace = std::chrono::seconds(1));

// "exited with status 3", "ended by signal 9 (Killed)", ...
std::string describe(const CommandOutcome& outcome, std::chrono::milliseconds timeout);

}  // namespace talu::decoder
