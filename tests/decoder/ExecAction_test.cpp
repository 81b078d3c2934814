// SPDX-License-Identifier: Apache-2.0
// --exec: the command string split without a shell, the event's fields as
// variables, a command that fails, hangs, leaves its input unread or falls
// behind a flood of events.

#include "decoder/ChildCommand.h"
#include "decoder/CommandLine.h"
#include "decoder/EventFormat.h"
#include "decoder/ExecAction.h"
#include "decoder/SignalMask.h"
#include "support/Eventually.h"
#include "support/PulseChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace talu::test {
namespace {

using decoder::CommandOutcome;
using End = CommandOutcome::End;

// Returns the whole file, or an empty string when it cannot be opened. The /proc check further
// down relies on that to recognise a process that is gone.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CommandLineTest, SplitsIntoWordsWithNoExpansion)
{
    struct Case {
        const char* command;
        std::vector<std::string> words;
    };
    // The rules the rows pin down: single quotes keep everything as it is; in double quotes a
    // backslash escapes a quote or a backslash but stays in front of an n; outside quotes it makes
    // the next character plain. Pieces that touch join into one word, so 'it''s' gives its, and
    // empty quotes still count as a word.
    const Case cases[] = {
        {"notify-send  -u\tcritical TALU", {"notify-send", "-u", "critical", "TALU"}},
        {"  sh -c 'echo \"$TALU_KIND\" >> log'  ", {"sh", "-c", "echo \"$TALU_KIND\" >> log"}},
        {R"(say "a \"quoted\" \\ word" 'it''s')", {"say", R"(a "quoted" \ word)", "its"}},
        {R"(say "\n stays")", {"say", R"(\n stays)"}},
        {R"(touch a\ b c\;d)", {"touch", "a b", "c;d"}},
        {"x '' \"\" y", {"x", "", "", "y"}},
        {"a'b c'd", {"ab cd"}},
        // What a shell would act on is only text here.
        {"echo $HOME *.wav `id` $(id) ; rm -rf / | cat > out &",
         {"echo", "$HOME", "*.wav", "`id`", "$(id)", ";", "rm", "-rf", "/", "|", "cat", ">", "out", "&"}},
    };
    for (const Case& c : cases) EXPECT_EQ(decoder::splitCommand(c.command), c.words) << c.command;
}

TEST(CommandLineTest, RefusesWhatCannotBeSplit)
{
    // In the fifth string the backslash escapes the last quote, which therefore closes nothing. In
    // the sixth the backslash has no character after it. The first two hold no word that could
    // name a program.
    for (const char* bad : {"", "   \t", "say 'unclosed", "say \"unclosed", "say \"ends in \\\"", "end\\"})
        EXPECT_THROW(decoder::splitCommand(bad), std::invalid_argument) << bad;
}

TEST(CommandLineTest, FindsProgramsAsExecvpWould)
{
    // Compared as files, not as paths, because PATH may lead to sh through another folder or a
    // link.
    EXPECT_TRUE(fs::equivalent(decoder::findProgram("sh"), "/bin/sh"));
    // A name with a slash is taken as a path and comes back as given. An empty result stands for
    // no program that can be run.
    EXPECT_EQ(decoder::findProgram("/bin/sh"), "/bin/sh");
    EXPECT_EQ(decoder::findProgram("no-such-program-talu"), "");
    EXPECT_EQ(decoder::findProgram("/etc/passwd"), "");  // there, but not executable
    EXPECT_EQ(decoder::findProgram("/tmp"), "");         // a folder
}

// The JSON of one pair call, made the same way on each call, so tests can build it again to
// compare with what a command received. Only the button and the live flag vary.
nlohmann::ordered_json pairCall(int button, bool live)
{
    decoder::Event e;
    e.kind = decoder::EventKind::PairCall;
    e.identity.modes = {"SR34sip1", "SR34sip2"};
    e.identity.button = button;
    e.identity.caption = "7 - 15";
    e.startSeconds = 1.25;
    e.lengthMs = 1500;
    e.tones = {{1207, 750}, {1479, 750}};
    decoder::EventOrigin origin;
    origin.live = live;
    origin.file = "line 1.wav";
    origin.line = "line 1.wav:1";
    return decoder::toJson(e, origin);
}

TEST(ExecEnvironmentTest, EveryFieldOfTheEventIsAVariable)
{
    std::vector<std::string> env = decoder::eventEnvironment(pairCall(5, false));
    // The order of the variables is not part of the promise, so they are sorted before the
    // comparison. As whole lists are compared, an extra variable fails as surely as a missing one.
    std::sort(env.begin(), env.end());
    const std::vector<std::string> expected = {
        "TALU_BUTTON=5",
        "TALU_CAPTION=7 - 15",
        "TALU_COMPLETE=true",
        "TALU_FILE=line 1.wav",
        "TALU_FREQUENCIES_HZ=1207.0/1479.0",
        "TALU_KIND=pair-call",
        "TALU_LENGTH_MS=1500.0",
        "TALU_LEVEL_DBFS=0.0",
        "TALU_LINE=line 1.wav:1",
        "TALU_MODE=SR34sip1,SR34sip2",
        "TALU_OFFSET_S=1.25",
        "TALU_SNR_DB=0.0",
    };
    EXPECT_EQ(env, expected);

    // A live event carries TALU_TIME, where the recording above has TALU_OFFSET_S.
    const std::vector<std::string> live = decoder::eventEnvironment(pairCall(5, true));
    const auto time = std::find_if(live.begin(), live.end(),
                                   [](const std::string& v) { return v.starts_with("TALU_TIME="); });
    ASSERT_NE(time, live.end());
    // The time depends on the zone of the machine, so only its length is checked, against a sample
    // with milliseconds and a zone offset.
    EXPECT_EQ(time->size(), std::string("TALU_TIME=2026-12-23T14:05:01.123+00:00").size()) << *time;
}

// Runs commands on this thread as the action's thread does: every signal
// blocked, so that a child must be given its own mask to take any.
class ChildCommandTest : public ::testing::Test {
protected:
    CommandOutcome run(const std::vector<std::string>& argv, const std::string& input = "",
                       std::chrono::milliseconds timeout = 5s, std::chrono::milliseconds grace = 1s)
    {
        // Has to live until runCommand returns, since the point is to start the child while this
        // thread has its signals blocked.
        const decoder::BlockedSignals blocked;
        const auto start = std::chrono::steady_clock::now();
        CommandOutcome o = decoder::runCommand(argv, {"PATH=/usr/bin:/bin", "DIR=" + dir.string()}, input, timeout,
                                               grace);
        // Includes the grace, so tests can tell from it whether a stopped command went at once or
        // had to be killed.
        took = std::chrono::steady_clock::now() - start;
        return o;
    }
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        dir = fs::temp_directory_path() / ("talu-exec-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    // Wall time of the latest run(). Each call overwrites it, so check it before the next.
    std::chrono::steady_clock::duration took{};
};

// The code is the exit status for Exited, the signal number for Signalled and 0 for NotStarted. If
// the child kept SIGTERM blocked, the "terminated" shell would go on to its sleep 3 and break the
// 2 s limit as well as the expected end.
TEST_F(ChildCommandTest, HowACommandEnds)
{
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        End end;
        int code;
    };
    const Case cases[] = {
        {"success", {"true"}, End::Exited, 0},
        {"failure", {"sh", "-c", "exit 3"}, End::Exited, 3},
        {"killed", {"sh", "-c", "kill -KILL $$"}, End::Signalled, SIGKILL},
        // We block SIGTERM; the command must not inherit that.
        {"terminated", {"sh", "-c", "kill -TERM $$; sleep 3"}, End::Signalled, SIGTERM},
        {"unread input", {"true"}, End::Exited, 0},
        {"missing program", {"no-such-program-talu"}, End::NotStarted, 0},
    };
    // 1 << 20 is 1 MiB, and true exits without reading any of it. The writer must neither hang on
    // the full pipe nor die of SIGPIPE once the reader is gone.
    const std::string big(1 << 20, 'x');  // more than a pipe holds
    for (const Case& c : cases) {
        // The std::string makes this a comparison of text; two const char pointers would compare
        // addresses.
        const CommandOutcome o = run(c.argv, c.what == std::string("unread input") ? big : "{}\n");
        EXPECT_EQ(o.end, c.end) << c.what;
        EXPECT_EQ(o.code, c.code) << c.what;
        EXPECT_LT(took, 2s) << c.what;
    }
    EXPECT_EQ(run({"no-such-program-talu"}).error, "No such file or directory");
}

TEST_F(ChildCommandTest, InputArrivesWholeAndOutputGoesToStandardError)
{
    const std::string input = "{\"kind\":\"pair-call\"}\n";
    // cat returns only at end of input, so the child's standard input must be closed once all is
    // written. The last test decides the exit status: -ef holds when both descriptors lead to the
    // same file, and a terminal is accepted without that check.
    const CommandOutcome o = run({"sh", "-c", "cat > \"$DIR/in\"; [ -t 1 ] || [ /proc/self/fd/1 -ef /proc/self/fd/2 ]"},
                                 input);
    EXPECT_EQ(o.end, End::Exited);
    EXPECT_EQ(o.code, 0) << "standard output is not standard error";
    EXPECT_EQ(slurp(dir / "in"), input);
}

TEST_F(ChildCommandTest, PastItsTimeTheWholeGroupIsStopped)
{
    // A shell that starts a child of its own: both go.
    CommandOutcome o = run({"sh", "-c", "sleep 30 & echo $! > \"$DIR/pid\"; wait"}, "", 300ms);
    EXPECT_EQ(o.end, End::TimedOut);
    // Less than the default grace of 1 s: both processes went on SIGTERM, and the wait ended with
    // them.
    EXPECT_LT(took, 1s);
    const std::string pid = slurp(dir / "pid");
    ASSERT_FALSE(pid.empty());
    // The file holds what $! gave, the process id of the background sleep, with a newline that
    // must not get into the path.
    const fs::path stat = "/proc/" + pid.substr(0, pid.find('\n')) + "/stat";
    // Gone, or a zombie nobody has reaped yet: it has taken its SIGTERM.
    EXPECT_TRUE(eventually([&] {
        const std::string st = slurp(stat);
        // In /proc stat the state letter follows the closing bracket of the command name, so ") Z"
        // marks a zombie.
        return st.empty() || st.find(") Z") != std::string::npos;
    })) << slurp(stat);

    // One that ignores SIGTERM is killed after the grace.
    o = run({"sh", "-c", "trap '' TERM; sleep 30 & wait; sleep 30"}, "", 200ms, 300ms);
    EXPECT_EQ(o.end, End::TimedOut);
    // 200 ms of timeout and 300 ms of grace make 500 ms at least. An ignored signal stays ignored
    // in programs started later, so the sleeps are as deaf to SIGTERM as their shell.
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 1500ms);

    // A child deaf to SIGTERM outlives the shell that started it: killed
    // after the same grace.
    o = run({"sh", "-c", "(trap '' TERM; exec sleep 30) & echo $! > \"$DIR/deaf\"; wait"}, "", 200ms, 300ms);
    EXPECT_EQ(o.end, End::TimedOut);
    // The shell itself goes at the first SIGTERM, after 200 ms. Reaching 500 ms shows that the
    // wait is for the whole group, not just for the process that was started.
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 1500ms);
    const std::string deaf = slurp(dir / "deaf");
    ASSERT_FALSE(deaf.empty());
    // exec put sleep in the place of the subshell, so this is the process id of the sleep itself.
    // Left alive, it would run for 30 s, far past the 1 s allowed here.
    EXPECT_TRUE(waitForExit(std::stoi(deaf), 1s)) << "pid " << deaf;
}

// The second argument is the time limit. It shows only in the TimedOut text, where 2500ms becomes
// 2.5 s; the last field of the outcome is the reason given for NotStarted.
TEST(CommandOutcomeTest, DescribesEachEnd)
{
    EXPECT_EQ(decoder::describe({End::Exited, 4, {}}, 10s), "exited with status 4");
    EXPECT_EQ(decoder::describe({End::Signalled, SIGKILL, {}}, 10s), "ended by signal 9 (Killed)");
    EXPECT_EQ(decoder::describe({End::TimedOut, 0, {}}, 2500ms), "ran past 2.5 s and was stopped");
    EXPECT_EQ(decoder::describe({End::NotStarted, 0, "Permission denied"}, 10s),
              "could not be started: Permission denied");
}

class ExecActionTest : public ChildCommandTest {
protected:
    // Runs `script` (sh, with the folder as $0) for each of `buttons`, all
    // posted at once; returns once every queued command has run.
    void runAll(const std::string& script, const std::vector<int>& buttons, std::chrono::milliseconds timeout = 5s,
                size_t capacity = 64)
    {
        const auto start = std::chrono::steady_clock::now();
        {
            // The inner block matters: leaving it destroys the action, which first works through
            // its queue. Only then is took measured, and only then are the files and reports
            // complete.
            decoder::ExecAction action({{"sh", "-c", script, dir.string()}, timeout, capacity},
                                       [this](const std::string& line) {
                                           // Reports may come from the action's thread while the
                                           // test still posts.
                                           const std::lock_guard lock(m_mutex);
                                           reports.push_back(line);
                                       });
            for (int b : buttons) action.post(pairCall(b, true));
            // Taken before the destructor waits, so it covers posting alone.
            posted = std::chrono::steady_clock::now() - start;
            dropped = action.dropped();  // only a post drops: final now
        }
        took = std::chrono::steady_clock::now() - start;
    }
    // One newline for each report, so counting newlines counts reports.
    std::string allReports()
    {
        const std::lock_guard lock(m_mutex);
        std::string out;
        for (const std::string& r : reports) out += r + "\n";
        return out;
    }

    // Guards reports. The other members here are written by the test's own thread only.
    std::mutex m_mutex;
    std::vector<std::string> reports;
    uint64_t dropped = 0;
    std::chrono::steady_clock::duration posted{};
};

TEST_F(ExecActionTest, EachEventReachesTheCommandAsJsonAndVariables)
{
    // NOLINTNEXTLINE(concurrency-mt-unsafe): before the action's thread starts
    ::setenv("TALU_STALE", "from the parent", 1);
    // $0 is the folder and the button names the files, so the two commands do not overwrite each
    // other. cat reads the input to its end before env lists the variables.
    runAll(R"(cat > "$0/$TALU_BUTTON.json"; env > "$0/$TALU_BUTTON.env")", {3, 4});
    ::unsetenv("TALU_STALE");  // NOLINT(concurrency-mt-unsafe): after it has been joined
    // Commands that succeed are not reported.
    EXPECT_EQ(allReports(), "");
    for (int b : {3, 4}) {
        const fs::path base = dir / std::to_string(b);
        EXPECT_EQ(slurp(base.string() + ".json"), pairCall(b, true).dump() + "\n");
        const std::string env = slurp(base.string() + ".env");
        // The newlines on both sides pin the whole line, so neither a longer name nor a longer
        // value can match.
        EXPECT_NE(env.find("\nTALU_KIND=pair-call\n"), std::string::npos) << env;
        EXPECT_NE(env.find("\nTALU_BUTTON=" + std::to_string(b) + "\n"), std::string::npos) << env;
        EXPECT_NE(env.find("\nPATH="), std::string::npos) << "the rest of the environment is inherited";
        EXPECT_EQ(env.find("TALU_STALE"), std::string::npos)
            << "an inherited TALU_ variable would pass for the event's";
    }
}

TEST_F(ExecActionTest, FailuresAndHangsAreToldAndTheNextEventStillRuns)
{
    runAll(
        R"(echo $TALU_BUTTON >> "$0/ran"; [ $TALU_BUTTON = 2 ] && sleep 30; [ $TALU_BUTTON = 4 ] || exit $TALU_BUTTON)",
        {1, 2, 3, 4}, 300ms);
    // Each command writes its button before it sleeps or exits, so even the stopped one leaves a
    // line. The order shows that they ran one after another as posted.
    EXPECT_EQ(slurp(dir / "ran"), "1\n2\n3\n4\n");
    const std::string told = allReports();
    // Button 1 and 3 exit with their own number and 2 outlasts the 300 ms limit, which makes three
    // reports. For 4 the last test is true, so the status is 0 and nothing is told.
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 3) << told;
    EXPECT_NE(told.find("--exec: sh exited with status 1 (pair-call at "), std::string::npos) << told;
    EXPECT_NE(told.find("--exec: sh ran past 0.3 s and was stopped (pair-call at "), std::string::npos) << told;
    EXPECT_NE(told.find("--exec: sh exited with status 3 (pair-call at "), std::string::npos) << told;
    EXPECT_LT(took, 3s);
}

TEST_F(ExecActionTest, AFloodPushesOutTheOldestAndIsCounted)
{
    std::vector<int> buttons;
    for (int b = 1; b <= 12; ++b) buttons.push_back(b);
    // The queue holds two and each command takes at least 0.2 s, so none finishes while the twelve
    // events are posted.
    runAll(R"(sleep 0.2; echo $TALU_BUTTON >> "$0/ran")", buttons, 5s, 2);
    EXPECT_LT(posted, 100ms) << "posting must never wait for the command";
    const std::string ran = slurp(dir / "ran");
    const auto runs = uint64_t(std::count(ran.begin(), ran.end(), '\n'));
    // No event is lost without being counted: each one was either run or dropped.
    EXPECT_EQ(runs + dropped, 12u) << ran;
    // At most one command is taken up during the posting and two more fit in the queue. That
    // leaves 12 - 3 = 9 dropped, or 10 if the thread had not yet taken the first.
    EXPECT_GE(dropped, 9u);
    EXPECT_TRUE(ran.ends_with("11\n12\n")) << "the newest events are the ones kept: " << ran;
    // The number in brackets is the running total, so the last report must agree with dropped().
    EXPECT_NE(allReports().find(" dropped unrun, the oldest first (" + std::to_string(dropped) + " in all)"),
              std::string::npos)
        << allReports();
}

}  // namespace
}  // namespace talu::test
