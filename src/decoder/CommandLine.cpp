// SPDX-License-Identifier: Apache-2.0
#include "decoder/CommandLine.h"

#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace talu::decoder {

namespace {

// Turns a command string into argument words and looks up the program to run. splitCommand makes a
// single pass with one index, which quoted() advances over each quoted stretch while adding to the
// word in progress. findProgram is independent of it and checks the file system on each call.
bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// Reads one quoted stretch that starts after its opening quote at `at`;
// returns where the closing quote is.
size_t quoted(const std::string& s, size_t at, char quote, std::string& word)
{
    for (; at < s.size(); ++at) {
        const char c = s[at];
        if (c == quote) return at;
        // Skipping the backslash here appends the escaped quote instead of ending on it: "a\"b"
        // gives a"b, while "\n" keeps both characters.
        if (quote == '"' && c == '\\' && at + 1 < s.size() && (s[at + 1] == '"' || s[at + 1] == '\\')) ++at;
        word += s[at];
    }
    throw std::invalid_argument(std::string("the command has an unclosed ") + quote);
}

// Directories can pass the X_OK test too, so the regular-file test is what keeps them out.
bool executableFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::string> splitCommand(const std::string& command)
{
    std::vector<std::string> words;
    std::optional<std::string> word;  // set once a word has begun, even an empty ''
    for (size_t at = 0; at < command.size(); ++at) {
        const char c = command[at];
        if (blank(c)) {
            if (word) words.push_back(std::move(*word));
            // A moved-from optional still holds a value; without the reset, a second blank would
            // push another word.
            word.reset();
            continue;
        }
        if (!word) word.emplace();
        if (c == '\'' || c == '"') {
            // Lands on the closing quote, which the loop's ++at then steps over; the word stays
            // open for whatever touches it.
            at = quoted(command, at + 1, c, *word);
        } else if (c == '\\') {
            if (++at == command.size()) throw std::invalid_argument("the command ends in a backslash");
            *word += command[at];
        } else {
            *word += c;
        }
    }
    if (word) words.push_back(std::move(*word));
    if (words.empty()) throw std::invalid_argument("the command is empty");
    return words;
}

std::string findProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos) return executableFile(program) ? program : std::string();
    const char* env = std::getenv("PATH");
    const std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    // With <=, a trailing colon still yields its empty entry: for "/bin:" from becomes 5, equal to
    // the size, and "." is tried.
    for (size_t from = 0; from <= path.size();) {
        size_t to = path.find(':', from);
        if (to == std::string::npos) to = path.size();
        // An empty entry is the working folder, as execvp takes it.
        std::string candidate = to == from ? std::string(".") : path.substr(from, to - from);
        candidate.append("/").append(program);
        if (executableFile(candidate)) return candidate;
        from = to + 1;
    }
    return {};
}

}  // namespace talu::decoder
