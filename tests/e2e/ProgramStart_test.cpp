// SPDX-License-Identifier: Apache-2.0
// The console's command line and start as a terminal user meets them: the
// real program, its exit status and what it writes on standard output and
// standard error, with and without a display, a sound server or a platform
// chosen for Qt.

#include "support/ConsoleUnderX.h"
#include "support/PulseChild.h"
#include "support/PulseDaemon.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace talu::test {
namespace {

using namespace std::chrono_literals;

// Private hands the program the fixture's own daemon. None points it at a socket path under the
// temporary directory that the fixture does not create, so a sound server running on the machine
// is not found by accident.
enum class Server { None, Private };

struct StartCase {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;  // besides PATH, HOME, XDG_RUNTIME_DIR, LC_ALL
    Server server;
    // The exit status, or nullopt: the console comes up and keeps running
    // (then SIGTERM must end it with status 0).
    std::optional<int> status;
    // Both patterns go through regex_match, so they must cover the output from first to last
    // character: "" demands that nothing was written, and [^]* accepts any text including line
    // feeds. The pointers are not owned; the strings behind them must outlive the case table.
    const char* stdoutPattern;  // whole output, ECMAScript regex
    const char* stderrPattern;
};

// A file that cannot be opened reads as an empty string, so a missing output file counts as no
// output.
std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ProgramStart : public ::testing::Test {
protected:
    // mkdtemp replaces the X's in place, which is why the path is built in a modifiable string
    // first. The daemon starts here for the whole test, and the table's cases share it.
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "talu-start-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        m_dir = pattern;
        ASSERT_TRUE(m_daemon.start()) << m_daemon.lastError();
    }
    // The error_code overload keeps a failed removal from throwing out of the tear-down.
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // Builds the variable list from nothing; of the test's own environment this function itself
    // reads only PATH. The command needs OUT_ERR from here to know where standard error goes.
    std::vector<std::string> environment(const StartCase& c) const
    {
        std::vector<std::string> env = {"PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
                                        "HOME=" + m_dir, "LC_ALL=C.UTF-8", "OUT_ERR=" + m_dir + "/stderr"};
        if (c.server == Server::Private) {
            // rfind with position 0 can match only at the start, so this is a prefix test. The
            // daemon's LC_ALL and HOME are dropped because the list already has both, and with
            // duplicates it would be unclear which value the program sees.
            for (const auto& entry : m_daemon.environment())
                if (entry.rfind("LC_ALL=", 0) != 0 && entry.rfind("HOME=", 0) != 0) env.push_back(entry);
        } else {
            env.push_back("XDG_RUNTIME_DIR=" + m_dir);
            // An explicit PULSE_SERVER replaces the client library's search for a default server,
            // and the empty client configuration keeps the machine's own settings out.
            env.push_back("PULSE_SERVER=unix:" + m_dir + "/no-server");
            env.push_back("PULSE_CLIENTCONFIG=/dev/null");
        }
        const auto sanitizers = ConsoleUnderX::sanitizerEnvironment(m_dir);
        env.insert(env.end(), sanitizers.begin(), sanitizers.end());
        env.insert(env.end(), c.env.begin(), c.env.end());
        return env;
    }

    // The program with its standard error into its own file and standard
    // output into another.
    std::vector<std::string> command(const StartCase& c) const
    {
        // The word after the script becomes $0, here the program's path, and the rest become "$@",
        // so arguments pass through unsplit. exec puts the program in the shell's place under the
        // same pid; without it, SIGTERM and the exit status would be the shell's.
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$OUT_ERR\"",
                                         ConsoleUnderX::programPath()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        return argv;
    }

    std::string m_dir;
    PulseDaemon m_daemon;
};

TEST_F(ProgramStart, CommandLineDisplayAndSoundServer)
{
    // Serves as a regex as it stands, since it has no special characters. The cases keep its
    // c_str(), so it must live as long as the table.
    const std::string kNoDisplay = "talu: no display: DISPLAY and WAYLAND_DISPLAY are not set\n";
    // clang-format off
    const StartCase cases[] = {
        {"--help, no display", {"--help"}, {}, Server::None, 0, "Usage: talu [^]*\n", ""},
        {"-h among Qt's options", {"-style", "Fusion", "-h"}, {}, Server::None, 0, "Usage: talu [^]*\n", ""},
        {"--version", {"--version"}, {}, Server::None, 0, "talu [0-9]+\\.[0-9]+\\.[0-9]+\n", ""},
        {"no display at all", {}, {}, Server::Private, 1, "", kNoDisplay.c_str()},
        {"empty display names", {}, {"DISPLAY=", "WAYLAND_DISPLAY="}, Server::Private, 1, "", kNoDisplay.c_str()},
        {"X11 chosen, no X server",
         {},
         {"QT_QPA_PLATFORM=xcb"},
         Server::Private,
         1,
         "",
         "([^\n]*\n)*talu: [^\n]*platform plugin[^\n]*\n"},
        {"an unknown argument",
         {"--bogus"},
         {"QT_QPA_PLATFORM=offscreen"},
         Server::Private,
         2,
         "",
         "talu: unknown argument '--bogus' \\(see talu --help\\)\n"},
        {"no sound server: lines end in a line feed alone",
         {},
         {"QT_QPA_PLATFORM=offscreen"},
         Server::None,
         1,
         "",
         "Application Error: Exception [A-Za-z]+ in module talu at [0-9A-F]+\\.\n"
         "Can't open audio device\\. - 6 - 6\\.\n"},
        {"-platform on the command line", {"-platform", "offscreen"}, {}, Server::Private, std::nullopt, "", ""},
        {"--platform and -style", {"--platform", "offscreen", "-style", "Fusion"}, {}, Server::Private, std::nullopt, "", ""},
    };
    // clang-format on
    for (const StartCase& c : cases) {
        // Names the case in each failure message. A failed ASSERT leaves the loop and skips the
        // remaining cases, while a failed EXPECT lets them run.
        SCOPED_TRACE(c.what);
        PulseChild program;
        ASSERT_TRUE(program.start(command(c), environment(c), m_dir + "/stdout"));
        // The condition asks whether a status is expected, not whether it is nonzero: --help
        // expects 0 and still gets up to 20 s to end. With nullopt, the program must outlast the 2
        // s wait.
        std::optional<int> status = program.wait(c.status ? 20s : 2s);
        if (!c.status) {
            ASSERT_FALSE(status) << "ended with status " << *status << ":\n" << readAll(m_dir + "/stderr");
            ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
            status = program.wait(5s);
            ASSERT_TRUE(status) << "SIGTERM did not end it";
        }
        ASSERT_TRUE(status) << "did not end";
        // value_or(0) covers the cases that keep running, which must end with 0 after SIGTERM.
        EXPECT_EQ(*status, c.status.value_or(0));
        // Read only after the program has ended, when both files are complete.
        const std::string out = readAll(m_dir + "/stdout"), err = readAll(m_dir + "/stderr");
        EXPECT_TRUE(std::regex_match(out, std::regex(c.stdoutPattern))) << "standard output:\n" << out;
        EXPECT_TRUE(std::regex_match(err, std::regex(c.stderrPattern))) << "standard error:\n" << err;
        // Removed so that the next case cannot be judged by this one's output.
        std::filesystem::remove(m_dir + "/stdout");
        std::filesystem::remove(m_dir + "/stderr");
    }
}

}  // namespace
}  // namespace talu::test
