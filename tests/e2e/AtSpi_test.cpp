// SPDX-License-Identifier: Apache-2.0
// The console as a screen reader meets it: a private session bus and the
// accessibility bus on it (at-spi2-core), the console on a private X server
// and sound server, and a client (atspi_probe.py, through the AT-SPI
// library) that walks the console's objects, presses buttons through their
// Press actions and listens for the display's announcements. What the
// Press on call button 05 sends is heard on the line here. The probe also
// types the window's keys (real X key events, a Cyrillic layout active)
// and reads what the display says after each.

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
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace talu::test {
namespace {

using namespace std::chrono_literals;

constexpr size_t kRate = 22050;

class AtSpiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_x.start()) << m_x.lastError();
        ASSERT_TRUE(m_daemon.start()) << m_daemon.lastError();
        ASSERT_TRUE(m_recorder.start());
        m_env = ConsoleUnderX::environment(m_daemon, m_x);
        const std::string bus = m_x.folder() + "/session-bus";
        m_env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus);
        ASSERT_TRUE(m_bus.start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus},
                                m_env, m_x.folder() + "/dbus.log"));
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(bus); }, 10s)) << "no session bus";
        ASSERT_TRUE(m_launcher.start({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, m_env,
                                     m_x.folder() + "/at-spi.log"));

        std::vector<std::string> env = m_env;
        // Qt asks the session bus whether a screen reader runs; here one is
        // about to, so the console takes part from the start.
        env.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        const auto sanitizers = ConsoleUnderX::sanitizerEnvironment(m_x.folder());
        env.insert(env.end(), sanitizers.begin(), sanitizers.end());
        ASSERT_TRUE(m_program.start({ConsoleUnderX::programPath()}, env, m_x.folder() + "/talu.log"));
        const auto window = m_x.waitForWindow(m_program.pid(), 20s);
        ASSERT_TRUE(window) << readTextFile(m_x.folder() + "/talu.log");
        // The probe types on it too.
        ASSERT_TRUE(m_x.focus(*window));
        ASSERT_TRUE(m_x.useLayout("ru"));
        ASSERT_TRUE(m_recorder.waitForFrames(1, 5s)) << "the monitor delivered nothing";
    }

    void TearDown() override
    {
        m_program.kill();
        m_launcher.kill();
        m_bus.kill();
    }

    XSession m_x;
    PulseDaemon m_daemon;
    PulseRecorder m_recorder;
    PulseChild m_bus;
    PulseChild m_launcher;
    PulseChild m_program;
    std::vector<std::string> m_env;
};

TEST_F(AtSpiTest, EveryControlIsAPushButtonThatAScreenReaderCanNameAndPress)
{
    const size_t from = m_recorder.frames();
    const std::string log = m_x.folder() + "/probe.log";
    const auto rc = PulseChild::run({"/usr/bin/python3", std::string(TALU_SOURCE_DIR) + "/tests/e2e/atspi_probe.py",
                                     "TALU"},
                                    m_env, 120s, log);
    std::printf("[ probe    ] %s", readTextFile(log).c_str());
    EXPECT_EQ(rc, 0) << "the probe said:\n"
                     << readTextFile(log) << "\nthe console said:\n"
                     << readTextFile(m_x.folder() + "/talu.log");

    // The first sound on the line is the Press on 05: call 7 - 15.
    const auto rec = m_recorder.samples();
    const auto run = nextSoundRun(rec, from, kRate / 10);
    ASSERT_TRUE(run && run->closed) << "the Press on 05 sent nothing";
    const std::vector<ToneSegment> call = {{{1207, 0}, 15}, {{1479, 0}, 15}};
    expectSequence(rec, *run, call);
}

}  // namespace
}  // namespace talu::test
