// SPDX-License-Identifier: Apache-2.0
// The built console worked from the keyboard alone, as an operator does:
// real X key events (XTEST, through xdotool) to its window on a private X
// server, with and without a window manager and with a Cyrillic layout,
// heard through a private sound server whose null sink's monitor is
// recorded. Each key must sound what the click on its button sounds, block
// for block, or nothing where that click does nothing; push-to-talk by key
// must key the pilot with the mouse's delay and tail, once over a held
// key's auto-repeat, and end when the window loses the keyboard; and
// --transmit-limit must take a latched keying back on time.

#include "support/ConsoleUnderX.h"
#include "support/Eventually.h"
#include "support/HeardSequence.h"
#include "support/PulseChild.h"
#include "support/PulseDaemon.h"
#include "support/PulseRecorder.h"
#include "support/TextFile.h"
#include "support/ToneAnalysis.h"
#include "support/XSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace talu::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kRate = 22050;
constexpr size_t kSilenceFrames = kRate / 10;

struct Desk {
    bool windowManager;
    const char* layout;
};

void PrintTo(const Desk& d, std::ostream* os)
{
    *os << (d.windowManager ? "openbox" : "bare") << "_" << d.layout;
}

class KeysUnderX : public ::testing::TestWithParam<Desk> {
protected:
    void SetUp() override { startConsole({}); }

    void startConsole(const std::vector<std::string>& args)
    {
        ASSERT_TRUE(m_x.start()) << m_x.lastError();
        ASSERT_TRUE(m_x.useLayout(GetParam().layout)) << "cannot load the layout " << GetParam().layout;
        if (GetParam().windowManager) {
            ASSERT_TRUE(m_wm.start({"openbox", "--sm-disable"}, m_x.environment(), m_x.folder() + "/openbox.log"));
            std::this_thread::sleep_for(500ms);  // it takes the screen before the window maps
        }
        ASSERT_TRUE(m_daemon.start()) << m_daemon.lastError();
        ASSERT_TRUE(m_recorder.start());
        std::vector<std::string> argv = {ConsoleUnderX::programPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = ConsoleUnderX::environment(m_daemon, m_x);
        const auto sanitizers = ConsoleUnderX::sanitizerEnvironment(m_x.folder());
        env.insert(env.end(), sanitizers.begin(), sanitizers.end());
        ASSERT_TRUE(m_program.start(argv, env, logPath()));
        m_window = m_x.waitForWindow(m_program.pid(), 20s);
        ASSERT_TRUE(m_window) << "no window came up; the program said:\n" << programLog();
        ASSERT_TRUE(m_recorder.waitForFrames(1, 5s)) << "the monitor delivered nothing";
        ASSERT_TRUE(m_x.focus(*m_window));
        std::this_thread::sleep_for(300ms);  // the focus-in reaches Qt
    }

    void TearDown() override
    {
        m_program.kill();
        m_other.kill();
        m_wm.kill();
    }

    std::string logPath() const { return m_x.folder() + "/talu.log"; }
    std::string programLog() const { return readTextFile(logPath()); }

    std::optional<SoundRun> waitForSound(size_t from, std::chrono::milliseconds timeout)
    {
        return talu::test::waitForSound(m_recorder, from, timeout);
    }
    Clock::time_point soundTime(size_t index) const { return talu::test::soundTime(m_recorder, index); }

    struct Stroke {
        Clock::time_point before;
        Clock::time_point after;
    };
    template <typename Send>
    Stroke stroke(Send send)
    {
        Stroke s{Clock::now(), {}};
        EXPECT_TRUE(send()) << "xdotool failed";
        s.after = Clock::now();
        return s;
    }

    XSession m_x;
    PulseChild m_wm;
    PulseChild m_other;
    PulseDaemon m_daemon;
    PulseRecorder m_recorder;
    PulseChild m_program;
    std::optional<XSession::WindowId> m_window;
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

constexpr BlockTone single(int hz)
{
    return {hz, 0};
}

struct KeyRow {
    const char* keys;
    // What the click on the keys' button sends; empty where it sends nothing.
    std::vector<ToneSegment> tones;
};

// The circular call 2 / 7: DTIV number 0, then 1 to 7 in 32-block steps,
// and the first blocks of 8 before it ends.
std::vector<ToneSegment> circularSeven()
{
    constexpr int kDtiv[] = {430, 316, 430, 585, 795, 1080, 1470, 2000, 890};
    std::vector<ToneSegment> tones = {{single(kDtiv[0]), 31}};
    for (int k = 1; k <= 7; ++k) tones.push_back({single(kDtiv[k]), 32});
    tones.push_back({single(kDtiv[8]), 2});
    return tones;
}

// One program run, every key of the table once (one role key stands for
// the four, which share one handler), in an order an operator could type
// them. Push-to-talk and F12 have tests of their own below.
TEST_P(KeysUnderX, EachKeySoundsWhatItsButtonsClickSounds)
{
    const std::vector<KeyRow> rows = {
        {"0 5 Return", {{single(1207), 15}, {single(1479), 15}}},
        {"2 7 Return", {}},         // " - " in mode TALU
        {"0 5 Escape Return", {}},  // chosen, then forgotten
        {"0 5 BackSpace Return", {}},
        {"F9", {{{1139, 3300}, 31}}},  // clearing, mode TALU
        {"F2", {}},                    // mode SR34sip1
        {"1 4 2 8 Return", {{single(1479), 5}, {single(1071), 5}}},
        {"F6", {{single(700), 400}}},  // DNC
        {"F9", {{single(1071), 5}, {single(1207), 5}}},
        {"F11", {}},         // its panel is hidden
        {"F4", {}},          // mode DTIV
        {"0 5 Return", {}},  // under the grid
        {"F9 F5 F12", {}},   // under the grid
        {"Down Down Right Right Return", {{single(795), 15}, {single(585), 33}}},
        {"F10", circularSeven()},
        {"F1", {}},  // mode TALU
    };
    for (const KeyRow& row : rows) {
        SCOPED_TRACE(row.keys);
        const size_t from = m_recorder.frames();
        ASSERT_TRUE(m_x.key(row.keys)) << "xdotool failed";
        if (row.tones.empty()) {
            // A wrong sound (a pilot too) would start well within a second.
            m_recorder.waitForMoreFrames(kRate, 3s);
            EXPECT_FALSE(nextSoundRun(m_recorder.samples(), from, kSilenceFrames).has_value())
                << "the keys sent what their click would not";
            continue;
        }
        size_t blocks = 0;
        for (const auto& seg : row.tones) blocks += seg.blocks;
        const auto run = waitForSound(from, std::chrono::milliseconds(3000 + blocks * 60));
        ASSERT_TRUE(run && run->closed) << "nothing whole was heard; the program said:\n" << programLog();
        expectSequence(m_recorder.samples(), *run, row.tones);
    }
}

// Space held for 3 s in mode TALU: the X server repeats the key all the
// while, and the console keys the pilot once, with the delay and the tail
// the mouse gets (its output's prefill, then what was queued at the
// release).
TEST_P(KeysUnderX, SpaceHeldKeysThePilotOnceWithTheMousesDelayAndTail)
{
    const size_t from = m_recorder.frames();
    const auto press = stroke([&] { return m_x.keyDown("space"); });
    std::this_thread::sleep_for(3s);
    const auto release = stroke([&] { return m_x.keyUp("space"); });

    const auto run = waitForSound(from, 6s);
    ASSERT_TRUE(run && run->closed) << "no pilot, or it never stopped; the program said:\n" << programLog();
    // Each bound from the end of the stroke's interval that favours the
    // program, so a slow xdotool cannot fail it.
    const auto first = soundTime(run->begin);
    const auto last = soundTime(run->end - 1);
    EXPECT_GE(seconds(first - press.before), 0.325 - 0.03);
    EXPECT_LE(seconds(first - press.after), 0.325 + 0.03);
    EXPECT_GE(seconds(last - release.before), 0.300 - 0.03);
    EXPECT_LE(seconds(last - release.after), 0.300 + 0.03);
    const auto rec = m_recorder.samples();
    EXPECT_EQ(toneMismatch(std::span<const int16_t>(rec).subspan(run->begin, 1103), single(3300)), "");
    ASSERT_TRUE(m_recorder.waitForMoreFrames(kRate, 3s));
    EXPECT_FALSE(nextSoundRun(m_recorder.samples(), run->end, kSilenceFrames)) << "the auto-repeat keyed a second time";
}

// Another window takes the keyboard while Space holds push-to-talk: the
// pilot stops as at a release, and the release that then goes elsewhere
// changes nothing.
TEST_P(KeysUnderX, LosingTheKeyboardWhileHeldReleases)
{
    const size_t from = m_recorder.frames();
    ASSERT_TRUE(m_x.keyDown("space"));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(
        m_other.start({"xmessage", "-name", "elsewhere", "-title", "elsewhere", "-geometry", "+0+0", "elsewhere"},
                      m_x.environment(), m_x.folder() + "/xmessage.log"));
    const auto other = m_x.waitForWindowNamed("elsewhere", 10s);
    ASSERT_TRUE(other) << "xmessage showed no window";
    ASSERT_TRUE(m_x.focus(*other));
    const auto run = waitForSound(from, 3s);
    ASSERT_TRUE(run && run->closed) << "the pilot went on after the window lost the keyboard";
    ASSERT_TRUE(m_x.keyUp("space"));
    ASSERT_TRUE(m_recorder.waitForMoreFrames(kRate, 3s));
    EXPECT_FALSE(nextSoundRun(m_recorder.samples(), run->end, kSilenceFrames));
}

// F12 latches the pilot ("ПРД") and, latched, takes it back ("ПРМ").
TEST_P(KeysUnderX, F12LatchesAndUnlatchesThePilot)
{
    const size_t from = m_recorder.frames();
    const auto on = stroke([&] { return m_x.key("F12"); });
    std::this_thread::sleep_for(1500ms);
    const auto off = stroke([&] { return m_x.key("F12"); });
    const auto run = waitForSound(from, 5s);
    ASSERT_TRUE(run && run->closed) << "no pilot, or it never stopped; the program said:\n" << programLog();
    EXPECT_GE(seconds(soundTime(run->begin) - on.before), 0.2);
    EXPECT_LE(seconds(soundTime(run->end - 1) - off.after), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Desks, KeysUnderX, ::testing::Values(Desk{false, "us"}, Desk{false, "ru"}, Desk{true, "ru"}),
                         [](const auto& param) {
                             std::ostringstream name;
                             PrintTo(param.param, &name);
                             return name.str();
                         });

// Started with --transmit-limit 2: a latched keying is taken back 2 s (and
// the tail) after the latch, the error box comes up, and the next F12 keys
// again.
class TransmitLimitUnderX : public KeysUnderX {
protected:
    void SetUp() override { startConsole({"--transmit-limit", "2"}); }
};

TEST_P(TransmitLimitUnderX, ALatchEndsAfterTheLimitAndTheNextKeysAgain)
{
    const size_t from = m_recorder.frames();
    const auto on = stroke([&] { return m_x.key("F12"); });
    const auto run = waitForSound(from, 6s);
    ASSERT_TRUE(run && run->closed) << "no pilot, or it never stopped; the program said:\n" << programLog();
    EXPECT_NEAR(seconds(soundTime(run->end - 1) - on.after), 2.0 + 0.3, 0.1);
    std::vector<XSession::WindowId> boxes;
    ASSERT_TRUE(eventually(
        [&] {
            boxes = m_x.messageBoxes(m_program.pid());
            return boxes.size() == 1;
        },
        5s, WhileWaiting::Sleep, 50ms))
        << "no error box";
    const XSession::WindowId box = boxes[0];
    EXPECT_EQ(m_x.windowName(box), "TALU");
    ASSERT_TRUE(m_x.focus(box));
    ASSERT_TRUE(m_x.key("Return"));
    ASSERT_TRUE(eventually([&] { return m_x.messageBoxes(m_program.pid()).empty(); }, 5s, WhileWaiting::Sleep, 50ms));
    ASSERT_TRUE(m_x.focus(*m_window));
    std::this_thread::sleep_for(300ms);

    const size_t again = m_recorder.frames();
    ASSERT_TRUE(m_x.key("F12"));
    ASSERT_TRUE(m_recorder.waitUntil(
        [&](const std::vector<int16_t>& s) {
            const auto next = nextSoundRun(s, again, kSilenceFrames);
            return next && next->length() > kRate / 2;
        },
        5s))
        << "the next F12 keyed nothing";
    ASSERT_TRUE(m_x.key("F12"));
}

INSTANTIATE_TEST_SUITE_P(Desks, TransmitLimitUnderX, ::testing::Values(Desk{false, "ru"}), [](const auto& param) {
    std::ostringstream name;
    PrintTo(param.param, &name);
    return name.str();
});

}  // namespace
}  // namespace talu::test
