// SPDX-License-Identifier: Apache-2.0
// The console as a screen reader meets it: a private session bus and the
// accessibility bus on it (at-spi2-core), the console on a private X server
// and sound server, and a client (atspi_probe.py, through the AT-SPI
// library) that walks the console's objects, presses buttons through their
// Press actions and listens for the display's announcements. What the
// Press on call button 05 sends is heard on the line here. The probe also
// types the window's keys (real X key events, a Cyrillic layout active)
// and reads what the display says after each.

#include "support/AtspiBus.h"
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
        ASSERT_TRUE(m_bus.start(m_x.folder())) << m_bus.lastError();
        const auto bus = m_bus.environment();
        m_env.insert(m_env.end(), bus.begin(), bus.end());

        std::vector<std::string> env = m_env;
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
        m_bus.stop();
    }

    XSession m_x;
    PulseDaemon m_daemon;
    PulseRecorder m_recorder;
    AtspiBus m_bus;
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
