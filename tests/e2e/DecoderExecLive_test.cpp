// SPDX-License-Identifier: Apache-2.0
// talu-decode --exec live on a private sound server, with commands that
// misbehave: one that sleeps past its time, one that fails, one killed by a
// signal, and one far slower than a flood of the console's key bursts. The
// command is a script that keeps, under its own PID, the event it got on its
// standard input, its TALU_* variables and the PIDs of what it started.

#include "calls/SequenceTiming.h"
#include "e2e/LiveDecoder.h"
#include "support/Eventually.h"
#include "support/ProgramRun.h"
#include "support/PulseChild.h"
#include "support/PulseDaemon.h"
#include "support/PulseSignal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using SystemClock = std::chrono::system_clock;

namespace talu::test {
namespace {

constexpr uint32_t kRate = PulseDaemon::kSampleRate;

// The console's key-down burst (key-up: its two tones the other way round),
// then silence.
std::vector<int16_t> keyBurst(bool down, double silenceAfter)
{
    const double first = down ? calls::kPttLowFrequency : calls::kPttHighFrequency;
    const double second = down ? calls::kPttHighFrequency : calls::kPttLowFrequency;
    const auto frames = [](int32_t blocks) { return size_t(blocks) * calls::kBlockSamples; };
    std::vector<int16_t> s = sineSamples(first, 0.7, frames(calls::kPttSwitchBlock), kRate);
    append(s, sineSamples(second, 0.7, frames(calls::kPttBlocks - calls::kPttSwitchBlock), kRate));
    append(s, silence(silenceAfter));
    return s;
}

// Key-down and key-up in turn, `count` bursts, after a short lead-in.
std::vector<int16_t> keyBursts(int count, double gap)
{
    std::vector<int16_t> s = silence(0.3);
    for (int i = 0; i < count; ++i) append(s, keyBurst(i % 2 == 0, gap));
    return s;
}

// "2026-12-31T07:45:01.123+01:00" as a point in time; nullopt when it is not that.
std::optional<SystemClock::time_point> isoTime(const std::string& text)
{
    std::tm tm{};
    int ms = 0, offH = 0, offM = 0;
    char sign = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%3d%c%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &ms, &sign, &offH, &offM)
            != 10
        || (sign != '+' && sign != '-'))
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const auto offset = std::chrono::minutes((offH * 60 + offM) * (sign == '-' ? -1 : 1));
    return SystemClock::from_time_t(::timegm(&tm)) + std::chrono::milliseconds(ms) - offset;
}

// A file's lines as they arrive, each with the time it was first seen.
class ArrivingLines {
public:
    struct Line {
        std::string text;
        SystemClock::time_point seen;
    };

    explicit ArrivingLines(fs::path path = {}) : m_path(std::move(path)) {}

    // Takes in the complete lines written since the last look.
    void look()
    {
        const SystemClock::time_point now = SystemClock::now();
        const std::string text = fileContents(m_path);
        for (size_t end; (end = text.find('\n', m_read)) != std::string::npos; m_read = end + 1)
            m_lines.push_back({text.substr(m_read, end - m_read), now});
    }
    const std::vector<Line>& lines() const { return m_lines; }

private:
    fs::path m_path;
    size_t m_read = 0;
    std::vector<Line> m_lines;
};

// One run of the command, from what it kept.
struct CommandRun {
    std::string pid;
    std::string input;                        // its standard input
    std::map<std::string, std::string> talu;  // its TALU_* variables
    std::vector<pid_t> started;               // what it started in the background
};

class DecoderExecLiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_daemon.start()) << m_daemon.lastError();
        m_dir = fs::path(m_daemon.runtimeDir()) / "exec";
        fs::create_directories(m_dir / "runs");
    }
    void TearDown() override
    {
        if (m_decoder <= 0) return;
        ::kill(m_decoder, SIGKILL);
        ::waitpid(m_decoder, nullptr, 0);
    }

    fs::path command() const { return m_dir / "act.sh"; }
    std::string said() const { return fileContents(m_dir / "err"); }

    // The command: keeps its input and variables under its PID in runs/,
    // counts itself in runs/order, then does `then` (sh; $n is its number
    // from 1, $d the folder).
    void writeCommand(const std::string& then)
    {
        std::ofstream(command()) << "#!/bin/sh\n"
                                 << "d='" << (m_dir / "runs").string() << "'\n"
                                 << "echo $$ >> \"$d/order\"\n"
                                 << "cat > \"$d/$$.json\"\n"
                                 << "env | grep '^TALU_' > \"$d/$$.env\"\n"
                                 << "n=$(wc -l < \"$d/order\")\n"
                                 << then << "\n";
        fs::permissions(command(), fs::perms::owner_all);
    }

    void startDecoder(const std::vector<std::string>& options)
    {
        std::vector<std::string> argv = {decoderPath(), "--json", "--exec", command().string()};
        argv.insert(argv.end(), options.begin(), options.end());
        m_decoder = spawnProgram(argv, m_daemon.environment(), -1, m_dir / "out", m_dir / "err");
        m_out = ArrivingLines(m_dir / "out");
        ASSERT_GT(m_decoder, 0);
        ASSERT_TRUE(waitUntilCapturing(m_daemon, m_decoder)) << said();
    }

    // Plays the signal and watches standard output until `events` lines
    // have come.
    void playAndWatch(const std::vector<int16_t>& signal, size_t events)
    {
        PulseChild player = playThroughPacat(m_daemon, signal);
        const double seconds = double(signal.size()) / kRate;
        ASSERT_TRUE(eventually(
            [&] {
                m_out.look();
                return m_out.lines().size() >= events;
            },
            std::chrono::milliseconds(int(seconds * 1000)) + 10s, WhileWaiting::Sleep, 5ms))
            << m_out.lines().size() << " events; it said: " << said();
        EXPECT_TRUE(player.wait(5s).has_value());
    }

    // SIGTERM: what is still queued runs, then the program ends.
    void stopDecoder()
    {
        ::kill(m_decoder, SIGTERM);
        int status = -1;
        ASSERT_TRUE(eventually([&] { return ::waitpid(m_decoder, &status, WNOHANG) == m_decoder; }, 15s,
                               WhileWaiting::Sleep, 10ms))
            << said();
        m_decoder = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << said();
        m_out.look();
    }

    std::vector<json> printed() const
    {
        std::vector<json> out;
        for (const auto& l : m_out.lines()) out.push_back(json::parse(l.text, nullptr, false));
        return out;
    }

    // Every run of the command so far, in the order they ran.
    std::vector<CommandRun> runs() const
    {
        std::vector<CommandRun> out;
        std::istringstream order(fileContents(m_dir / "runs" / "order"));
        for (std::string pid; std::getline(order, pid);) {
            CommandRun r{pid, fileContents(m_dir / "runs" / (pid + ".json")), {}, {}};
            std::istringstream env(fileContents(m_dir / "runs" / (pid + ".env")));
            for (std::string v; std::getline(env, v);) r.talu[v.substr(0, v.find('='))] = v.substr(v.find('=') + 1);
            std::istringstream started(fileContents(m_dir / "runs" / (pid + ".started")));
            for (pid_t p = 0; started >> p;) r.started.push_back(p);
            out.push_back(std::move(r));
        }
        return out;
    }

    PulseDaemon m_daemon;
    fs::path m_dir;
    pid_t m_decoder = -1;
    ArrivingLines m_out;  // the decoder's standard output
};

// What a run must have been handed: the event's line as printed, and each
// of its plain fields as TALU_<FIELD> in the same words.
void expectHandedOver(const CommandRun& run, const ArrivingLines::Line& line)
{
    EXPECT_EQ(run.input, line.text + "\n") << "run " << run.pid;
    const json event = json::parse(line.text);
    for (const auto& [field, value] : event.items()) {
        if (value.is_structured()) continue;
        std::string name = "TALU_" + field;
        for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
        const auto got = run.talu.find(name);
        ASSERT_NE(got, run.talu.end()) << name << " in run " << run.pid;
        EXPECT_EQ(got->second, value.is_string() ? value.get<std::string>() : value.dump()) << name;
    }
}

struct Misdeed {
    const char* what;
    const char* script;  // sh
    const char* told;    // on standard error, after the command's name
};

// The first three events' commands misbehave each its own way, on a short
// --exec-timeout. Each is told with the event it was for, leaves nothing
// running, and the service goes on: the event after them is printed and
// its command runs.
TEST_F(DecoderExecLiveTest, ACommandThatSleepsFailsOrIsKilledIsToldAndTheServiceGoesOn)
{
    const Misdeed misdeeds[] = {
        // Starts a sleeper, and one that ignores SIGTERM, and waits for them.
        {"sleeps past its time",
         "sleep 30 & echo $! >> \"$d/$$.started\"; (trap '' TERM; exec sleep 30) & echo $! >> \"$d/$$.started\"; "
         "wait",
         "ran past 0.5 s and was stopped"},
        {"fails", "exit 3", "exited with status 3"},
        {"is killed", "kill -KILL $$", "ended by signal 9 (Killed)"},
    };
    std::string cases = "case $n in\n";
    for (size_t i = 0; i < std::size(misdeeds); ++i)
        cases += std::to_string(i + 1) + ") " + misdeeds[i].script + " ;;\n";
    writeCommand(cases + "esac");
    startDecoder({"--exec-timeout", "0.5"});

    playAndWatch(keyBursts(int(std::size(misdeeds)), 0.5), std::size(misdeeds));
    const auto told = [&] {
        const std::string text = said();
        return std::count(text.begin(), text.end(), '\n');
    };
    ASSERT_TRUE(eventually([&] { return told() >= long(std::size(misdeeds)); }, 10s, WhileWaiting::Sleep, 20ms))
        << said();
    for (const CommandRun& r : runs())
        for (const pid_t p : r.started) EXPECT_TRUE(waitForExit(p, 1s)) << "started by run " << r.pid << ": " << p;

    // After all that, one more event is heard, printed and acted on.
    playAndWatch(keyBursts(1, 0.5), std::size(misdeeds) + 1);
    ASSERT_TRUE(eventually([&] { return runs().size() == std::size(misdeeds) + 1 && !runs().back().talu.empty(); }, 5s,
                           WhileWaiting::Sleep, 20ms));
    stopDecoder();

    const std::vector<json> events = printed();
    ASSERT_EQ(events.size(), std::size(misdeeds) + 1);
    std::string expected;
    for (size_t i = 0; i < std::size(misdeeds); ++i)
        expected += "talu-decode: --exec: " + command().string() + " " + misdeeds[i].told + " ("
                    + std::string(events[i]["kind"]) + " at " + std::string(events[i]["time"]) + ")\n";
    EXPECT_EQ(said(), expected) << "nothing told for the last run, which went well";
    const std::vector<CommandRun> ran = runs();
    ASSERT_EQ(ran.size(), events.size());
    ASSERT_EQ(ran[0].started.size(), 2u);
    for (size_t i = 0; i < ran.size(); ++i) {
        SCOPED_TRACE(i < std::size(misdeeds) ? misdeeds[i].what : "the last");
        expectHandedOver(ran[i], m_out.lines()[i]);
        EXPECT_FALSE(processAlive(std::stoi(ran[i].pid)));
    }
}

// Key bursts every 0.4 s, a command that takes a second, room for two
// events in the queue: decoding never waits, each event is printed within
// a few hundred ms of its end; the queue keeps the newest and drops the
// oldest, and says how many.
TEST_F(DecoderExecLiveTest, AFloodOfCallsIsPrintedOnTimeAndTheCommandGetsTheNewest)
{
    constexpr int kBursts = 8;
    constexpr size_t kQueue = 2;
    writeCommand("sleep 1");
    startDecoder({"--exec-queue", std::to_string(kQueue)});
    playAndWatch(keyBursts(kBursts, 0.2), kBursts);
    const std::vector<json> events = printed();
    ASSERT_EQ(events.size(), size_t(kBursts));
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(m_out.lines()[i].text);
        EXPECT_EQ(events[i]["kind"], i % 2 == 0 ? "key-down" : "key-up");
        const std::optional<SystemClock::time_point> start = isoTime(events[i].value("time", ""));
        ASSERT_TRUE(start);
        const auto end = *start + std::chrono::milliseconds(int(events[i]["length_ms"].get<double>()));
        // A decoder that waited for one run of the command would be a
        // second late by the third event.
        EXPECT_LT(m_out.lines()[i].seen - end, 500ms) << "printed late";
    }
    // The two left in the queue run after the flood.
    ASSERT_TRUE(eventually(
        [&] {
            const std::vector<CommandRun> r = runs();
            return !r.empty() && r.back().input == m_out.lines().back().text + "\n" && !r.back().talu.empty();
        },
        10s, WhileWaiting::Sleep, 20ms))
        << "the newest event never reached the command; it said: " << said();
    stopDecoder();

    // Each run had one printed event, in order, the first and the newest two among them.
    const std::vector<CommandRun> ran = runs();
    std::vector<size_t> which;
    for (const CommandRun& r : ran) {
        size_t i = 0;
        while (i < m_out.lines().size() && r.input != m_out.lines()[i].text + "\n") ++i;
        ASSERT_LT(i, m_out.lines().size()) << "run " << r.pid << " got " << r.input;
        ASSERT_TRUE(which.empty() || i > which.back()) << "run " << r.pid << " out of order";
        which.push_back(i);
        expectHandedOver(r, m_out.lines()[i]);
    }
    ASSERT_GE(which.size(), kQueue + 1);
    EXPECT_EQ(which.front(), 0u);
    for (size_t k = 0; k < kQueue; ++k) EXPECT_EQ(which[which.size() - kQueue + k], kBursts - kQueue + k);

    // What did not run was dropped, told in batches that add up.
    const uint64_t dropped = kBursts - ran.size();
    EXPECT_GE(dropped, 2u);
    const std::regex told(R"(talu-decode: --exec: the command falls behind the line: (\d+) (events?) dropped unrun, )"
                          R"(the oldest first \((\d+) in all\))");
    std::istringstream lines(said());
    uint64_t sum = 0, inAll = 0;
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, told)) << l;
        const uint64_t batch = std::stoull(m[1]);
        sum += batch;
        inAll = std::stoull(m[3]);
        EXPECT_EQ(inAll, sum) << l;
        EXPECT_EQ(m[2] == "event", batch == 1) << l;
    }
    EXPECT_EQ(inAll, dropped) << said();
}

}  // namespace
}  // namespace talu::test
