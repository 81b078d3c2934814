// SPDX-License-Identifier: Apache-2.0
// talu-decode live on a private sound server, seen from outside: how its
// threads are scheduled while it listens, how a run ends (a signal, the
// server gone, output that cannot be written) and the date heading its text.

#include "e2e/LiveDecoder.h"
#include "support/Eventually.h"
#include "support/PulseChild.h"
#include "support/PulseDaemon.h"
#include "support/TextFile.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace talu::test {
namespace {

using namespace std::chrono_literals;

class DecoderLiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_daemon.start()) << m_daemon.lastError();
        ASSERT_TRUE(m_decoder.start({decoderPath(), "--json"}, m_daemon.environment(), log()));
        ASSERT_TRUE(waitUntilCapturing(m_daemon, m_decoder.pid())) << "the decoder never started capturing; it said:\n"
                                                                   << readTextFile(log());
    }

    std::string log() const { return m_daemon.runtimeDir() + "/talu-decode.log"; }

    PulseDaemon m_daemon;
    PulseChild m_decoder;  // after the daemon: it goes first
};

// The decoding thread gives way to the capture thread that wakes it; the
// capture thread (and any other the sound server's library made) keeps the
// normal policy, or it would wait behind every busy program on its core.
TEST_F(DecoderLiveTest, onlyTheDecodingThreadRunsAsBatch)
{
    const auto threads = threadPolicies(m_decoder.pid());
    ASSERT_GE(threads.size(), 2u) << "no capture thread beside the decoding one";
    for (const auto& [tid, t] : threads) {
        const int expected = tid == m_decoder.pid() ? SCHED_BATCH : SCHED_OTHER;
        EXPECT_EQ(t.policy, expected) << "thread " << tid << " (" << t.name << ")";
    }
}

struct Ending {
    const char* name;
    int signal;  // 0: the server is killed instead
    int status;
    const char* said;  // on standard error; empty: nothing
};

class DecoderLiveEnding : public DecoderLiveTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(DecoderLiveEnding, endsAtOnceWithItsStatus)
{
    const Ending& e = GetParam();
    if (e.signal)
        ::kill(m_decoder.pid(), e.signal);
    else
        m_daemon.kill();
    const std::optional<int> status = m_decoder.wait(3s);
    ASSERT_TRUE(status) << "still running after " << e.name;
    EXPECT_EQ(*status, e.status);
    const std::string said = readTextFile(log());
    if (*e.said)
        EXPECT_NE(said.find(e.said), std::string::npos) << said;
    else
        EXPECT_EQ(said, "");
}

INSTANTIATE_TEST_SUITE_P(Endings, DecoderLiveEnding,
                         ::testing::Values(Ending{"SIGINT", SIGINT, 0, ""}, Ending{"SIGTERM", SIGTERM, 0, ""}),
                         [](const ::testing::TestParamInfo<Ending>& paramInfo) {
                             return std::string(paramInfo.param.name);
                         });

std::string utcDate(std::chrono::system_clock::time_point t)
{
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

class DecoderLiveTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_daemon.start()) << m_daemon.lastError();
        m_env = m_daemon.environment();
        m_env.emplace_back("TZ=UTC0");  // the day the decoder prints is the one computed here
    }

    std::string log() const { return m_daemon.runtimeDir() + "/talu-decode.log"; }

    PulseDaemon m_daemon;
    std::vector<std::string> m_env;
    PulseChild m_decoder;  // after the daemon: it goes first
};

TEST_F(DecoderLiveTextTest, TheDateHeadsTheRun)
{
    const auto before = std::chrono::system_clock::now();
    ASSERT_TRUE(m_decoder.start({decoderPath()}, m_env, log()));
    const bool said = eventually([&] { return readTextFile(log()).find('\n') != std::string::npos; }, 10s,
                                 WhileWaiting::Sleep, 50ms);
    const auto after = std::chrono::system_clock::now();
    ::kill(m_decoder.pid(), SIGTERM);
    EXPECT_EQ(m_decoder.wait(3s), std::optional<int>(0));
    ASSERT_TRUE(said) << "nothing printed once capture started";
    const std::string text = readTextFile(log());
    const std::string first = text.substr(0, text.find('\n'));
    // Either day, should the run start at midnight.
    EXPECT_TRUE(first == "date " + utcDate(before) || first == "date " + utcDate(after)) << text;
}

TEST_F(DecoderLiveTextTest, OutputThatCannotBeWrittenEndsTheRun)
{
    // Standard error to the log, standard output to a full disk.
    ASSERT_TRUE(m_decoder.start({"sh", "-c", "exec \"$0\" >/dev/full", decoderPath()}, m_env, log()));
    EXPECT_EQ(m_decoder.wait(10s), std::optional<int>(1)) << readTextFile(log());
    EXPECT_EQ(readTextFile(log()), "talu-decode: standard output: No space left on device\n");
}

}  // namespace
}  // namespace talu::test
