// SPDX-License-Identifier: Apache-2.0
// The built console as a user meets it: its own process on a private X
// server, clicked with real X mouse events at the places its window shows
// its buttons, heard through a private sound server whose null sink's
// monitor this test records. Every call must sound block for block as the
// console's sequences say, the push-to-talk key must key the pilot or the
// bursts, and a close request from the window system must end the program
// cleanly and silence it.
//
// TALU_PROGRAM names another build of the console to test (an installed
// package, say); by default it is the one beside these tests.

#include "support/ConsoleUnderX.h"
#include "support/HeardSequence.h"
#include "support/PulseChild.h"
#include "support/PulseDaemon.h"
#include "support/PulseRecorder.h"
#include "support/ToneAnalysis.h"
#include "support/XSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talu::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kBlockFrames = 1103;
constexpr size_t kRate = 22050;
// Quiet that ends a stretch of sound: far longer than any zero a tone
// crosses, far shorter than the pause between two commands.
constexpr size_t kSilenceFrames = kRate / 10;

// Where the window shows its buttons, in client coordinates: the centre of
// each button.
struct Point {
    int x;
    int y;
};

Point callButton(int n)
{
    constexpr std::array<int, 5> kColumnLeft = {36, 158, 280, 400, 520};
    const int column = (n - 1) / 6;
    const int row = (n - 1) % 6;
    return {kColumnLeft[size_t(column)] + 89 / 2, 288 + 32 * row + 33 / 2};
}

Point modeButton(int mode)
{
    constexpr std::array<int, 4> kLeft = {36, 160, 332, 499};
    constexpr std::array<int, 4> kWidth = {110, 150, 150, 110};
    return {kLeft[size_t(mode)] + kWidth[size_t(mode)] / 2, 240 + 33 / 2};
}

// The DTIV grid button in column a and row b, on its panel at (3, 278).
Point gridButton(int a, int b)
{
    return {3 + 8 + 55 * (a - 1) + 55 / 2, 278 + 4 + 23 * (b - 1) + 23 / 2};
}

constexpr Point kPushToTalk = {10 + 69 / 2, 496 + 33 / 2};
constexpr Point kDspRole = {190 + 49 / 2, 496 + 33 / 2};
constexpr Point kClear = {406 + 209 / 2, 496 + 33 / 2};

std::string programPath()
{
    const char* chosen = std::getenv("TALU_PROGRAM");
    return chosen && *chosen ? std::string(chosen) : std::string(TALU_BINARY_DIR) + "/talu";
}

double secondsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

class WholeProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_x.start()) << m_x.lastError();
        ASSERT_TRUE(m_daemon.start()) << m_daemon.lastError();
        // The monitor's first data comes late; let it start meanwhile.
        ASSERT_TRUE(m_recorder.start());
        ASSERT_TRUE(m_program.start({programPath()}, programEnvironment(), logPath()))
            << "cannot start " << programPath();
        m_window = m_x.waitForWindow(m_program.pid(), 20s);
        ASSERT_TRUE(m_window) << "no window came up; the program said:\n" << programLog();
        ASSERT_TRUE(m_recorder.waitForFrames(1, 5s)) << "the monitor delivered nothing";
    }

    std::vector<std::string> programEnvironment() const
    {
        std::vector<std::string> env = ConsoleUnderX::environment(m_daemon, m_x);
        env.push_back("LSAN_OPTIONS=suppressions=" + leakSuppressions() + leakOptionsOfThisProcess());
        return env;
    }

    // Under a leak checker, libdbus (loaded by Qt's X platform plugin)
    // leaves one allocation behind at exit, and the console would end with
    // exit code 1 for it. Only that library's leaks are let through.
    std::string leakSuppressions() const
    {
        std::string path = m_x.folder() + "/leaks.supp";
        std::ofstream(path) << "leak:libdbus-1.so\n";
        return path;
    }

    static std::string leakOptionsOfThisProcess()
    {
        const char* value = std::getenv("LSAN_OPTIONS");
        return value && *value ? std::string(":") + value : std::string();
    }

    std::string logPath() const { return m_x.folder() + "/talu.log"; }

    std::string programLog() const
    {
        std::ifstream in(logPath());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void click(Point p) { ASSERT_TRUE(m_x.click(*m_window, p.x, p.y)) << "xdotool click failed"; }

    // A press or release of the left button on the key: the event went out
    // between `before` and `after`.
    struct Stroke {
        Clock::time_point before;
        Clock::time_point after;
    };
    Stroke pressKey()
    {
        Stroke s{Clock::now(), {}};
        EXPECT_TRUE(m_x.pressLeft(*m_window, kPushToTalk.x, kPushToTalk.y)) << "xdotool mousedown failed";
        s.after = Clock::now();
        return s;
    }
    Stroke releaseKey()
    {
        Stroke s{Clock::now(), {}};
        EXPECT_TRUE(m_x.releaseLeft(*m_window, kPushToTalk.x, kPushToTalk.y)) << "xdotool mouseup failed";
        s.after = Clock::now();
        return s;
    }

    std::optional<SoundRun> waitForSound(size_t from, std::chrono::milliseconds timeout)
    {
        return talu::test::waitForSound(m_recorder, from, timeout);
    }
    Clock::time_point soundTime(size_t index) const { return talu::test::soundTime(m_recorder, index); }

    XSession m_x;
    PulseDaemon m_daemon;
    PulseRecorder m_recorder;
    PulseChild m_program;
    std::optional<XSession::WindowId> m_window;
};

constexpr BlockTone single(int hz)
{
    return {hz, 0};
}

struct CallCase {
    const char* what;
    std::optional<int> mode;  // mode button clicked first; none: stay
    Point target;
    std::vector<ToneSegment> tones;
};

// One program run goes through every mode: the first call comes straight
// after start, in mode 0.
TEST_F(WholeProgramTest, callsInEveryModeSoundTheirTonesBlockForBlock)
{
    EXPECT_EQ(m_x.windowName(*m_window), "ТАЛУ");
    const std::vector<CallCase> cases = {
        {"mode 0, call button 5", std::nullopt, callButton(5), {{single(1207), 15}, {single(1479), 15}}},
        {"mode 1, call button 1", 1, callButton(1), {{single(1071), 5}, {single(1241), 5}}},
        {"mode 2, call button 14", 2, callButton(14), {{single(1581), 5}, {single(1411), 5}}},
        {"mode 3, grid button 8 - 2", 3, gridButton(8, 2), {{single(890), 15}, {single(430), 33}}},
        {"mode 0, clearing tone", 0, kClear, {{{1139, 3300}, 31}}},
        {"mode 1, clearing tone", 1, kClear, {{single(1071), 5}, {single(1207), 5}}},
        {"mode 2, call button 29 (disabled)", 2, callButton(29), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t from = m_recorder.frames();
        if (c.mode) click(modeButton(*c.mode));
        click(c.target);
        if (c.tones.empty()) {
            // A wrong sound would start within milliseconds.
            m_recorder.waitForMoreFrames(kRate, 3s);
            EXPECT_EQ(nextSoundRun(m_recorder.samples(), from, kSilenceFrames).has_value(), false)
                << "a disabled button sent something";
            continue;
        }
        size_t blocks = 0;
        for (const auto& s : c.tones) blocks += s.blocks;
        const auto run = waitForSound(from, std::chrono::milliseconds(3000 + blocks * 60));
        ASSERT_TRUE(run) << "nothing was heard; the program said:\n" << programLog();
        ASSERT_TRUE(run->closed) << "the sound did not end";
        expectSequence(m_recorder.samples(), *run, c.tones);
    }
}

// The first samples of every run of the pilot generator.
constexpr std::array<int16_t, 8> kPilotStart = {20000, 11790, -6098, -18981, -16280, -213, 16028, 19111};

// Holding the key in mode 0 keys the pilot: from about a third of a second
// after the press, after the output's prefill, to about as long after the
// release, when what was queued has played; continuous 3300 Hz in between.
TEST_F(WholeProgramTest, holdingTheKeyInModeZeroPlaysThePilotBehindTheKey)
{
    const size_t from = m_recorder.frames();
    const auto press = pressKey();
    std::this_thread::sleep_for(2s);
    const auto release = releaseKey();

    const auto run = waitForSound(from, 5s);
    ASSERT_TRUE(run) << "no pilot was heard; the program said:\n" << programLog();
    ASSERT_TRUE(run->closed) << "the pilot did not stop";
    const auto rec = m_recorder.samples();

    // Each bound is taken from the end of the stroke's interval that
    // favours the program, so a slow xdotool cannot fail it.
    const auto first = soundTime(run->begin);
    const auto last = soundTime(run->end - 1);
    EXPECT_GE(secondsBetween(press.before, first), 0.2) << "the pilot came before its prefill";
    EXPECT_LE(secondsBetween(press.after, first), 0.7);
    EXPECT_GE(secondsBetween(release.before, last), 0.15) << "the pilot was cut off at the release";
    EXPECT_LE(secondsBetween(release.after, last), 0.7);

    ASSERT_GE(run->length(), kPilotStart.size());
    EXPECT_TRUE(std::equal(kPilotStart.begin(), kPilotStart.end(), rec.begin() + std::ptrdiff_t(run->begin)))
        << "the pilot's first samples are " << rec[run->begin] << ", " << rec[run->begin + 1] << ", ...";
    int reported = 0;
    for (size_t at = run->begin; at + kBlockFrames <= run->end && reported < 5; at += kBlockFrames) {
        const auto why = toneMismatch(std::span<const int16_t>(rec).subspan(at, kBlockFrames), single(3300));
        if (!why.empty()) ++reported;
        EXPECT_EQ(why, "") << "at " << double(at - run->begin) / kRate << " s into the pilot";
    }
}

// In the other modes the key sends a burst at the press and another at the
// release, and the pilot chain stays silent.
TEST_F(WholeProgramTest, keyInModeOneSendsBurstsAtPressAndRelease)
{
    click(modeButton(1));
    const size_t from = m_recorder.frames();
    const auto press = pressKey();
    std::this_thread::sleep_for(500ms);
    const auto release = releaseKey();

    const auto down = waitForSound(from, 3s);
    ASSERT_TRUE(down && down->closed) << "no burst at the press; the program said:\n" << programLog();
    const auto up = waitForSound(down->end, 3s);
    ASSERT_TRUE(up && up->closed) << "no burst at the release";
    // Long enough for a pilot to get through its prefill.
    ASSERT_TRUE(m_recorder.waitForFrames(up->end + kRate, 3s));
    const auto rec = m_recorder.samples();

    const std::vector<ToneSegment> keyDown = {{single(2227), 2}, {single(2295), 2}};
    const std::vector<ToneSegment> keyUp = {{single(2295), 2}, {single(2227), 2}};
    {
        SCOPED_TRACE("burst at the press");
        expectSequence(rec, *down, keyDown);
    }
    {
        SCOPED_TRACE("burst at the release");
        expectSequence(rec, *up, keyUp);
    }
    const double held = secondsBetween(press.after, release.after);
    const double apart = double(up->begin - down->begin) / kRate;
    EXPECT_NEAR(apart, held, 0.2) << "the bursts are not a press and a release apart";
    EXPECT_LE(secondsBetween(press.after, soundTime(down->begin)), 0.4);
    EXPECT_FALSE(nextSoundRun(rec, up->end, kSilenceFrames)) << "something sounded after the release burst";
}

// A close request from the window system ends the program with exit code
// 0, and whatever it still had queued stops with it: here a 20 s role tone.
TEST_F(WholeProgramTest, closeRequestEndsTheProgramAndItsSound)
{
    click(modeButton(1));
    const size_t from = m_recorder.frames();
    click(kDspRole);
    ASSERT_TRUE(m_recorder.waitUntil(
        [&](const std::vector<int16_t>& s) {
            const auto run = nextSoundRun(s, from, kSilenceFrames);
            return run && run->length() >= kRate / 2;
        },
        5s))
        << "the role tone was not heard; the program said:\n"
        << programLog();

    const auto asked = Clock::now();
    ASSERT_TRUE(m_x.requestClose(*m_window));
    const auto exitCode = m_program.wait(5s);
    ASSERT_TRUE(exitCode) << "the program did not end within 5 s of the close request";
    EXPECT_EQ(*exitCode, 0) << programLog();

    const auto run = waitForSound(from, 3s);
    ASSERT_TRUE(run && run->closed) << "the sound went on after the program ended";
    const auto rec = m_recorder.samples();
    EXPECT_LE(secondsBetween(asked, soundTime(run->end - 1)), 0.5) << "the role tone was not cut off";
    ASSERT_GE(run->begin, 1u);
    const size_t start = run->begin - 1;
    for (size_t i = 0; (i + 1) * kBlockFrames <= run->length(); ++i)
        EXPECT_EQ(toneMismatch(std::span<const int16_t>(rec).subspan(start + i * kBlockFrames, kBlockFrames),
                               single(1400)),
                  "")
            << "block " << i;
}

}  // namespace
}  // namespace talu::test
