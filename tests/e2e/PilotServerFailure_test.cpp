// SPDX-License-Identifier: Apache-2.0
// The built console keying its pilot while the private sound server is
// killed (SIGKILL) or stopped (SIGSTOP) by its PID and then started again in
// the same folder or continued: judged as the operator meets it, by real X
// input, by the window's pixels and by what the server's monitor records.
//
// - A keying that fails shows the error box, which stays until OK, whatever
//   the pointer does, with and without a window manager; the display then
//   shows what it showed before the keying, not the transmit text.
// - Every keying after the server is back is heard.
// - The window answers within a fraction of a second while the server is
//   stalled, and a stall shorter than the set-up time loses no keying.
// - The server never holds more than one "Pilot tone" stream of ours.
//
// The figures (answer times, keyings heard, streams seen) are printed for
// the record.

#include "support/ConsoleUnderX.h"
#include "support/Eventually.h"
#include "support/PulseChild.h"
#include "support/PulseDaemon.h"
#include "support/PulseRecorder.h"
#include "support/PulseSignal.h"
#include "support/XScreen.h"
#include "support/XSession.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace talu::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using WindowId = XSession::WindowId;

// The first samples of every run of the pilot generator.
constexpr std::array<int16_t, 8> kPilotStart = {20000, 11790, -6098, -18981, -16280, -213, 16028, 19111};

// Places in the window's client coordinates.
struct Point {
    int x;
    int y;
};
constexpr Point kPushToTalk = {10 + 69 / 2, 496 + 33 / 2};
constexpr Point kModeZero = {36 + 110 / 2, 240 + 33 / 2};
constexpr Point kModeOne = {160 + 150 / 2, 240 + 33 / 2};
constexpr XScreen::Rect kDisplay = {16, 176, 281, 40};
// Below the scopes and the displays, which change by themselves.
constexpr XScreen::Rect kStillPart = {0, 232, 620, 300};

std::string programPath()
{
    const char* chosen = std::getenv("TALU_PROGRAM");
    return chosen && *chosen ? std::string(chosen) : std::string(TALU_BINARY_DIR) + "/talu";
}

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool intersect(const XScreen::Rect& a, const XScreen::Rect& b, XScreen::Rect& out)
{
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    out = {x0, y0, x1 - x0, y1 - y0};
    return out.width > 0 && out.height > 0;
}

class PilotServerFailureTest : public ::testing::TestWithParam<bool> {
protected:
    bool windowManager() const { return GetParam(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_x.start()) << m_x.lastError();
        if (windowManager()) {
            ASSERT_TRUE(m_wm.start({"openbox", "--sm-disable"}, m_x.environment(), m_x.folder() + "/openbox.log"))
                << "cannot start openbox";
            std::this_thread::sleep_for(500ms);  // it takes the screen before the window maps
        }
        ASSERT_TRUE(m_daemon.start()) << m_daemon.lastError();
        startRecorder();
        ASSERT_TRUE(m_program.start({programPath()}, programEnvironment(), logPath()))
            << "cannot start " << programPath();
        m_window = m_x.waitForWindow(m_program.pid(), 20s);
        ASSERT_TRUE(m_window) << "no window came up; the program said:\n" << readFile(logPath());
        m_screen = std::make_unique<XScreen>(m_x.display());
        ASSERT_TRUE(m_screen->isOpen());
        ASSERT_TRUE(m_recorder->waitForFrames(1, 5s)) << "the monitor delivered nothing";
        std::this_thread::sleep_for(300ms);  // the window's first paint
    }

    void TearDown() override
    {
        if (m_stopped) continueServer();
        m_recorder.reset();
        m_program.kill();
        m_wm.kill();
        const char* where = windowManager() ? "openbox" : "no window manager";
        if (m_longestAnswerMs > 0) std::printf("[ figures  ] %s: longest answer %.1f ms\n", where, m_longestAnswerMs);
        std::printf("[ figures  ] %s: keyings heard %d of %d, most pilot streams %d\n", where, m_heard, m_keyings,
                    m_mostPilotStreams);
    }

    std::vector<std::string> programEnvironment() const
    {
        std::vector<std::string> env = ConsoleUnderX::environment(m_daemon, m_x);
        // The other sanitizers' settings come with the sound server's environment.
        if (const char* value = std::getenv("LSAN_OPTIONS")) env.push_back(std::string("LSAN_OPTIONS=") + value);
        return env;
    }
    std::string logPath() const { return m_x.folder() + "/talu.log"; }

    void startRecorder()
    {
        m_recorder = std::make_unique<PulseRecorder>();
        ASSERT_TRUE(m_recorder->start());
    }

    // --- the server ---------------------------------------------------------
    void stopServer()
    {
        ASSERT_EQ(::kill(m_daemon.pid(), SIGSTOP), 0);
        m_stopped = true;
    }
    void continueServer()
    {
        ::kill(m_daemon.pid(), SIGCONT);
        m_stopped = false;
    }
    void restartServer()
    {
        ASSERT_TRUE(m_daemon.restart()) << m_daemon.lastError();
        startRecorder();
        ASSERT_TRUE(m_recorder->waitForFrames(1, 5s)) << "the monitor delivered nothing after the restart";
    }
    // "Pilot tone" streams on the server now (asked only while it answers).
    int pilotStreams()
    {
        const std::string out = m_daemon.pactlOutput({"list", "sink-inputs"});
        int n = 0;
        for (size_t at = out.find("media.name = \"Pilot tone\""); at != std::string::npos;
             at = out.find("media.name = \"Pilot tone\"", at + 1))
            ++n;
        m_mostPilotStreams = std::max(m_mostPilotStreams, n);
        return n;
    }

    // --- the window -------------------------------------------------------------
    std::vector<uint32_t> displayPixels() const { return m_screen->grab(*m_window, kDisplay); }

    // Runs the input, then waits until the display's pixels change: the
    // window has taken the input and painted its answer. Milliseconds from
    // the moment the input was in the X server's queue.
    double answerTime(const std::function<bool()>& input)
    {
        const auto before = displayPixels();
        EXPECT_TRUE(input()) << "xdotool failed";
        const auto sent = Clock::now();
        eventually([&] { return differingShare(before, displayPixels()) != 0.0; }, 5s);
        const double ms = msSince(sent);
        m_longestAnswerMs = std::max(m_longestAnswerMs, ms);
        return ms;
    }
    bool press(Point p) { return m_x.pressLeft(*m_window, p.x, p.y); }
    bool release(Point p) { return m_x.releaseLeft(*m_window, p.x, p.y); }
    bool click(Point p) { return m_x.click(*m_window, p.x, p.y); }

    // The program's message boxes that are on the screen.
    std::vector<WindowId> otherWindows() const
    {
        std::vector<WindowId> found = m_x.messageBoxes(m_program.pid());
        std::erase_if(found, [&](WindowId id) { return !m_screen->placeOf(id); });
        return found;
    }
    std::optional<WindowId> waitForBox(std::chrono::milliseconds timeout) const
    {
        std::optional<WindowId> box;
        eventually(
            [&] {
                if (auto w = otherWindows(); !w.empty()) box = w.front();
                return box.has_value();
            },
            timeout, WhileWaiting::Sleep, 20ms);
        return box;
    }
    // The box is on top of the window: where it overlaps the window's still
    // part, the screen no longer shows the window's own pixels.
    bool boxOnTop(WindowId box, const std::vector<uint32_t>& stillPartBefore) const
    {
        const auto boxPlace = m_screen->placeOf(box);
        const auto windowPlace = m_screen->placeOf(*m_window);
        if (!boxPlace || !windowPlace) return false;
        const XScreen::Rect still{windowPlace->x + kStillPart.x, windowPlace->y + kStillPart.y, kStillPart.width,
                                  kStillPart.height};
        XScreen::Rect overlap;
        if (!intersect(*boxPlace, still, overlap)) return true;  // placed beside the window
        const auto now = m_screen->grab(overlap);
        std::vector<uint32_t> before;
        for (int row = 0; row < overlap.height; ++row)
            for (int col = 0; col < overlap.width; ++col)
                before.push_back(
                    stillPartBefore[size_t((overlap.y - still.y + row) * still.width + (overlap.x - still.x + col))]);
        return differingShare(before, now) > 0.5;
    }
    // The share of the display's pixels that differ from `before`, leaving
    // out what the box (with a window manager's frame around it) covers.
    double displayChangedBesides(WindowId box, const std::vector<uint32_t>& before) const
    {
        const auto now = displayPixels();
        const auto boxPlace = m_screen->placeOf(box);
        const auto windowPlace = m_screen->placeOf(*m_window);
        if (!boxPlace || !windowPlace || now.size() != before.size()) return differingShare(before, now);
        const XScreen::Rect framed{boxPlace->x - 10, boxPlace->y - 40, boxPlace->width + 20, boxPlace->height + 50};
        size_t seen = 0, differing = 0;
        for (int row = 0; row < kDisplay.height; ++row)
            for (int col = 0; col < kDisplay.width; ++col) {
                const int x = windowPlace->x + kDisplay.x + col, y = windowPlace->y + kDisplay.y + row;
                if (x >= framed.x && x < framed.x + framed.width && y >= framed.y && y < framed.y + framed.height)
                    continue;
                const size_t i = size_t(row * kDisplay.width + col);
                ++seen;
                differing += before[i] != now[i] ? 1u : 0u;
            }
        return seen ? double(differing) / double(seen) : 0.0;
    }

    void pressOk() { ASSERT_EQ(PulseChild::run({"xdotool", "key", "Return"}, m_x.environment(), 5s), 0); }

    // A keying held for `hold`: heard when the pilot's first samples arrive
    // in the recording after the press.
    bool keyAndListen(std::chrono::milliseconds hold)
    {
        const size_t from = m_recorder->frames();
        EXPECT_TRUE(press(kPushToTalk));
        std::this_thread::sleep_for(hold / 2);
        pilotStreams();
        std::this_thread::sleep_for(hold / 2);
        EXPECT_TRUE(release(kPushToTalk));
        ++m_keyings;
        const bool heard = m_recorder->waitUntil(
            [&](const std::vector<int16_t>& s) { return findSequence(s, kPilotStart, 0, from).has_value(); }, 3s);
        if (heard) ++m_heard;
        std::this_thread::sleep_for(500ms);  // its tail
        return heard;
    }

    // A failed keying, with the release while the box is up and the pointer
    // busy on the window: the box stays 2 s, the display shows what it
    // showed before; OK closes it. `failure` starts before the press.
    void expectFailedKeyingShowsTheBoxUntilOk(std::chrono::milliseconds boxWithin)
    {
        const auto displayBefore = displayPixels();
        const auto stillBefore = m_screen->grab(*m_window, kStillPart);
        ASSERT_FALSE(stillBefore.empty());
        const auto pressed = Clock::now();
        ASSERT_TRUE(press(kPushToTalk));
        const auto box = waitForBox(boxWithin);
        ASSERT_TRUE(box) << "no error box after the failed keying";
        EXPECT_TRUE(release(kPushToTalk));
        // The pointer wanders and clicks on the window under the box.
        for (Point p : {kModeOne, kPushToTalk, Point{300, 400}}) EXPECT_TRUE(click(p));
        std::this_thread::sleep_until(pressed + boxWithin + 2s);
        EXPECT_FALSE(otherWindows().empty()) << "the box went away by itself";
        EXPECT_TRUE(boxOnTop(*box, stillBefore)) << "the box is not on screen";
        EXPECT_EQ(displayChangedBesides(*box, displayBefore), 0.0) << "the display changed: it claims a keyed line";
        pressOk();
        EXPECT_TRUE(eventually([&] { return otherWindows().empty(); }, 3s, WhileWaiting::Sleep, 20ms))
            << "OK did not close the box";
        // The clicks on the window while the box was up did nothing either.
        EXPECT_EQ(differingShare(displayBefore, displayPixels()), 0.0);
    }

    XSession m_x;
    PulseChild m_wm;
    PulseDaemon m_daemon;
    std::unique_ptr<PulseRecorder> m_recorder;
    PulseChild m_program;
    std::optional<WindowId> m_window;
    std::unique_ptr<XScreen> m_screen;
    bool m_stopped = false;

    double m_longestAnswerMs = 0;
    int m_keyings = 0;
    int m_heard = 0;
    int m_mostPilotStreams = 0;
};

TEST_P(PilotServerFailureTest, KilledServerShowsTheBoxAndEveryKeyingAfterItsReturnIsHeard)
{
    ASSERT_TRUE(keyAndListen(800ms)) << "the first keying was not heard";
    m_daemon.kill();
    expectFailedKeyingShowsTheBoxUntilOk(1s);

    restartServer();
    constexpr int kAfter = 4;
    int heard = 0;
    for (int i = 0; i < kAfter; ++i) heard += keyAndListen(1s) ? 1 : 0;
    EXPECT_EQ(heard, kAfter) << "keyings heard after the server came back";
    EXPECT_TRUE(otherWindows().empty()) << "a box came up for a keying that worked";
    EXPECT_LE(pilotStreams(), 1);
    EXPECT_LE(m_mostPilotStreams, 1);
}

TEST_P(PilotServerFailureTest, StalledServerNeverFreezesTheWindowAndLosesNoKeying)
{
    ASSERT_TRUE(keyAndListen(800ms)) << "the first keying was not heard";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("stall " + std::to_string(round));
        const size_t from = m_recorder->frames();
        stopServer();
        // Press, release, two mode changes: each must show on the display
        // at once, though the keying opens a stream the server never sets up.
        const double keyDown = answerTime([&] { return press(kPushToTalk); });
        std::this_thread::sleep_for(300ms);
        const double keyUp = answerTime([&] { return release(kPushToTalk); });
        const double modeOne = answerTime([&] { return click(kModeOne); });
        const double modeZero = answerTime([&] { return click(kModeZero); });
        for (double ms : {keyDown, keyUp, modeOne, modeZero}) EXPECT_LT(ms, 250.0);
        std::this_thread::sleep_for(500ms);
        continueServer();
        // The short keying was not lost: it plays once the server answers.
        EXPECT_TRUE(m_recorder->waitUntil(
            [&](const std::vector<int16_t>& s) { return findSequence(s, kPilotStart, 0, from).has_value(); }, 3s))
            << "the keying during the stall was lost";
        std::this_thread::sleep_for(500ms);
        EXPECT_LE(pilotStreams(), 1);
        EXPECT_TRUE(keyAndListen(1s)) << "the keying after the stall was not heard";
    }
    EXPECT_TRUE(otherWindows().empty()) << "a stall shorter than the set-up time raised a box";

    // Longer than the set-up time: the keying ends in the box.
    stopServer();
    expectFailedKeyingShowsTheBoxUntilOk(4s);
    continueServer();
    std::this_thread::sleep_for(500ms);
    EXPECT_LE(pilotStreams(), 1);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(keyAndListen(1s)) << "keying " << i << " after the long stall";
    EXPECT_LE(m_mostPilotStreams, 1);

    // Closing while the server is stalled, the pilot keyed.
    ASSERT_TRUE(press(kPushToTalk));
    std::this_thread::sleep_for(500ms);
    stopServer();
    const auto closing = Clock::now();
    ASSERT_TRUE(m_x.requestClose(*m_window));
    const auto status = m_program.wait(5s);
    const double closeMs = msSince(closing);
    ASSERT_TRUE(status) << "the console did not end while the server was stalled";
    EXPECT_EQ(*status, 0);
    EXPECT_LT(closeMs, 1000.0);
    std::printf("[ figures  ] closed in %.0f ms with the server stalled\n", closeMs);
}

INSTANTIATE_TEST_SUITE_P(WholeProgram, PilotServerFailureTest, ::testing::Values(false, true),
                         [](const auto& paramInfo) { return paramInfo.param ? "Openbox" : "NoWindowManager"; });

}  // namespace
}  // namespace talu::test
