// SPDX-License-Identifier: Apache-2.0
// The private sound server the end-to-end ring runs against: it is the one
// TALU_TEST_SERVER chose (a PipeWire ring that silently ran on PulseAudio
// would prove nothing), its default sink and source are the line and its
// monitor at 22050 Hz mono (what the console opens with device NULL and what
// the bit-exact comparisons assume), and a server killed like a crash comes
// back in the same folder with the same line.

#include "support/PulseDaemon.h"

#include <gtest/gtest.h>

#include <string>

namespace talu::test {
namespace {

// The value of "Name: value" in `pactl info`; empty when missing.
std::string infoField(const std::string& info, const std::string& name)
{
    const auto at = info.find(name + ": ");
    if (at == std::string::npos) return {};
    const auto from = at + name.size() + 2;
    return info.substr(from, info.find('\n', from) - from);
}

// The line of `pactl list short sinks` (or sources) naming `name`.
std::string shortEntry(const std::string& list, const std::string& name)
{
    const std::string key = "\t" + name + "\t";
    const auto at = list.find(key);
    if (at == std::string::npos) return {};
    const auto begin = list.rfind('\n', at);
    const auto from = begin == std::string::npos ? 0 : begin + 1;
    return list.substr(from, list.find('\n', at) - from);
}

void expectTheLine(const PulseDaemon& daemon)
{
    const std::string info = daemon.pactlOutput({"info"});
    ASSERT_FALSE(info.empty()) << "pactl info failed";
    EXPECT_EQ(infoField(info, "Default Sink"), PulseDaemon::kSinkName);
    EXPECT_EQ(infoField(info, "Default Source"), PulseDaemon::kMonitorName);
    const std::string sink = shortEntry(daemon.pactlOutput({"list", "short", "sinks"}), PulseDaemon::kSinkName);
    EXPECT_NE(sink.find(" 1ch 22050Hz"), std::string::npos) << "the line sink: " << sink;
}

TEST(TestServerTest, isTheChosenServerWithTheLineAsDefaultSinkAndItsMonitorAsDefaultSource)
{
    PulseDaemon daemon;
    ASSERT_TRUE(daemon.start()) << daemon.lastError();
    const std::string name = infoField(daemon.pactlOutput({"info"}), "Server Name");
    if (serverIsPipeWire())
        EXPECT_NE(name.find("on PipeWire"), std::string::npos) << "server: " << name;
    else
        EXPECT_EQ(name, "pulseaudio");
    expectTheLine(daemon);
}

TEST(TestServerTest, comesBackAfterAKillInTheSameFolderWithTheSameLine)
{
    PulseDaemon daemon;
    ASSERT_TRUE(daemon.start()) << daemon.lastError();
    const std::string folder = daemon.runtimeDir();
    daemon.kill();
    EXPECT_FALSE(daemon.isRunning());
    EXPECT_TRUE(daemon.pactlOutput({"info"}).empty()) << "something still serves after the kill";

    ASSERT_TRUE(daemon.restart()) << daemon.lastError();
    EXPECT_TRUE(daemon.isRunning());
    EXPECT_EQ(daemon.runtimeDir(), folder);
    expectTheLine(daemon);
}

}  // namespace
}  // namespace talu::test
