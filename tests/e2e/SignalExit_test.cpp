// SPDX-License-Identifier: Apache-2.0
// SIGTERM, SIGINT and SIGHUP end the console as its close box does: the
// window closes, whatever still sounds is cut off, the program's streams
// leave the sound server and the exit status is 0 — also while an error box
// waits for its OK.

#include "support/ConsoleUnderX.h"
#include "support/Eventually.h"
#include "support/PulseRecorder.h"
#include "support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <iostream>
#include <ostream>
#include <string>
#include <thread>

namespace talu::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kRate = 22050;
constexpr size_t kSilenceFrames = kRate / 10;

struct Point {
    int x;
    int y;
};

enum class Sounding { Nothing, RoleTone, LatchedPilot, ErrorBoxUp };

struct SignalCase {
    const char* name;
    int signal;
    Sounding sounding;
};

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Names the case in test listings.
void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignalExit : public ::testing::TestWithParam<SignalCase> {
protected:
    void SetUp() override
    {
        const std::string failed = m_console.start();
        ASSERT_EQ(failed, "");
        ASSERT_TRUE(m_recorder.start());
        ASSERT_TRUE(m_recorder.waitForFrames(1, 5s)) << "the monitor delivered nothing";
    }

    void click(Point p) { ASSERT_TRUE(m_console.x().click(m_console.window(), p.x, p.y)); }

    // Starts the case's sound and waits until half a second of it is heard.
    void startSound(Sounding sounding)
    {
        if (sounding == Sounding::Nothing) return;
        if (sounding == Sounding::ErrorBoxUp) {
            // With the server gone, a call cannot be played: the box says so.
            m_console.daemon().kill();
            click({36 + 89 / 2, 288 + 32 * 4 + 33 / 2});  // call button 5
            eventually([&] { return !m_console.x().messageBoxes(m_console.program().pid()).empty(); }, 5s,
                       WhileWaiting::Sleep, 20ms);
            ASSERT_EQ(m_console.x().messageBoxes(m_console.program().pid()).size(), 1u)
                << "no error box came up; the program said:\n"
                << m_console.log();
            return;
        }
        const size_t from = m_recorder.frames();
        if (sounding == Sounding::RoleTone) click({190 + 49 / 2, 496 + 33 / 2});     // "ДСП", 20 s
        if (sounding == Sounding::LatchedPilot) click({80 + 49 / 2, 496 + 33 / 2});  // "ПРД", mode TALU
        ASSERT_TRUE(m_recorder.waitUntil(
            [&](const std::vector<int16_t>& s) {
                const auto run = nextSoundRun(s, from, kSilenceFrames);
                return run && run->length() >= kRate / 2;
            },
            5s))
            << "nothing was heard; the program said:\n"
            << m_console.log();
        m_soundFrom = from;
    }

    // How many streams of the application "TALU" the server holds.
    int streamsOfTheConsole(const char* kind)
    {
        const std::string listing = m_console.daemon().pactlOutput({"list", kind});
        int count = 0;
        for (size_t at = listing.find("application.name = \"TALU\""); at != std::string::npos;
             at = listing.find("application.name = \"TALU\"", at + 1))
            ++count;
        return count;
    }

    ConsoleUnderX m_console;
    PulseRecorder m_recorder;
    std::optional<size_t> m_soundFrom;
};

TEST_P(SignalExit, EndsAsTheCloseBoxDoes)
{
    const SignalCase c = GetParam();
    EXPECT_GE(streamsOfTheConsole("sink-inputs"), 1);
    EXPECT_EQ(streamsOfTheConsole("source-outputs"), 1);
    startSound(c.sounding);
    if (HasFatalFailure()) return;

    const auto sent = Clock::now();
    ASSERT_EQ(::kill(m_console.program().pid(), c.signal), 0);
    const auto exitCode = m_console.program().wait(5s);
    const double exitSeconds = secondsSince(sent);
    ASSERT_TRUE(exitCode) << "still running 5 s after " << c.name;
    EXPECT_EQ(*exitCode, 0) << "ended by the signal itself, or with an error:\n" << m_console.log();
    EXPECT_LE(exitSeconds, 0.5) << "took " << exitSeconds << " s to end";
    RecordProperty("exit_ms", int(exitSeconds * 1000));
    std::cout << c.name << ": exit status " << *exitCode << " after " << exitSeconds * 1000 << " ms\n";

    if (c.sounding == Sounding::ErrorBoxUp) return;
    EXPECT_EQ(streamsOfTheConsole("sink-inputs"), 0);
    EXPECT_EQ(streamsOfTheConsole("source-outputs"), 0);
    if (m_soundFrom) {
        m_recorder.waitForMoreFrames(kRate / 2, 3s);
        const auto run = nextSoundRun(m_recorder.samples(), *m_soundFrom, kSilenceFrames);
        ASSERT_TRUE(run);
        EXPECT_TRUE(run->closed) << "the sound went on after the program ended";
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalExit,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM, Sounding::RoleTone},
                                           SignalCase{"SIGINT", SIGINT, Sounding::LatchedPilot},
                                           SignalCase{"SIGHUP", SIGHUP, Sounding::Nothing},
                                           SignalCase{"SIGTERM_with_an_error_box_up", SIGTERM, Sounding::ErrorBoxUp}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
}  // namespace talu::test
