// SPDX-License-Identifier: Apache-2.0
// talu-decode's live text on a private sound server: the date heads the
// run, and output that cannot be written ends it at once.

#include "support/Eventually.h"
#include "support/PulseChild.h"
#include "support/PulseDaemon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace talu::test {
namespace {

using namespace std::chrono_literals;

std::string decoderPath()
{
    const char* chosen = std::getenv("TALU_DECODER");
    return chosen && *chosen ? std::string(chosen) : std::string(TALU_BINARY_DIR) + "/talu-decode";
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
    const bool said = eventually([&] { return fileText(log()).find('\n') != std::string::npos; }, 10s,
                                 WhileWaiting::Sleep, 50ms);
    const auto after = std::chrono::system_clock::now();
    ::kill(m_decoder.pid(), SIGTERM);
    EXPECT_EQ(m_decoder.wait(3s), std::optional<int>(0));
    ASSERT_TRUE(said) << "nothing printed once capture started";
    const std::string text = fileText(log());
    const std::string first = text.substr(0, text.find('\n'));
    // Either day, should the run start at midnight.
    EXPECT_TRUE(first == "date " + utcDate(before) || first == "date " + utcDate(after)) << text;
}

TEST_F(DecoderLiveTextTest, OutputThatCannotBeWrittenEndsTheRun)
{
    // Standard error to the log, standard output to a full disk.
    ASSERT_TRUE(m_decoder.start({"sh", "-c", "exec \"$0\" >/dev/full", decoderPath()}, m_env, log()));
    EXPECT_EQ(m_decoder.wait(10s), std::optional<int>(1)) << fileText(log());
    EXPECT_EQ(fileText(log()), "talu-decode: standard output: No space left on device\n");
}

}  // namespace
}  // namespace talu::test
