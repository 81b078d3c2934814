// SPDX-License-Identifier: Apache-2.0
#pragma once

// A command given as one string (--exec "notify-send -u critical TALU"),
// split into its words the way a shell splits them, with none of a shell's
// expansions: no variables, globs, redirections or command separators. A
// shell runs only when the command names one (sh -c '...').

#include <stdexcept>
#include <string>
#include <vector>

namespace talu::decoder {

// Words are separated by blanks (space, tab, newline). '…' keeps everything
// inside as it stands; "…" does too, except that \" and \\ stand for " and
// \; outside quotes a backslash keeps the next character as it is. Quotes
// join with what touches them (a'b c'd is one word) and '' is an empty word.
// Throws std::invalid_argument for an empty command, an unclosed quote or a
// backslash at the end.
std::vector<std::string> splitCommand(const std::string& command);

// Where execvp would find `program`: itself when it holds a slash, else the
// first executable file of that name on PATH. Empty when there is none.
std::string findProgram(const std::string& program);

}  // namespace talu::decoder
