// SPDX-License-Identifier: Apache-2.0
#pragma once

// A program of ours run by a test with no shell in between: its arguments
// arrive as written, its standard output and error land in files.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace talu::test {

// The whole file; empty when it cannot be read.
std::string fileContents(const std::filesystem::path& path);

// Starts argv[0] (a path) with `env` as its whole environment, standard
// input from `input` (a descriptor, -1 for /dev/null), output and errors
// into the files named. Its PID, or -1 when it could not start.
pid_t spawnProgram(std::vector<std::string> argv, const std::vector<std::string>& env, int input,
                   const std::filesystem::path& out, const std::filesystem::path& err);

struct ProgramOutcome {
    int status = -1;  // the exit status; -1 when it did not exit by itself
    std::string out, err;
};

// Runs it to its end with no input, in the environment of the test.
ProgramOutcome runProgram(const std::vector<std::string>& argv, const std::filesystem::path& out,
                          const std::filesystem::path& err);

}  // namespace talu::test
