// SPDX-License-Identifier: Apache-2.0
// talu-decode watching several lines at once on a private sound server: the
// eight channels of one source, each with a call of its own, and two
// sources side by side; each call named once, on its own line.

#include "calls/CallTables.h"
#include "support/Eventually.h"
#include "support/JsonLines.h"
#include "support/ProgramRun.h"
#include "support/PulseChild.h"
#include "support/PulseDaemon.h"
#include "support/PulseSignal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace talu::test {
namespace {

constexpr uint32_t kRate = PulseDaemon::kSampleRate;
constexpr size_t kPairToneFrames = 15 * 1103;  // the pair schedule: 15 blocks a tone
const std::string kDecoder = std::string(TALU_BINARY_DIR) + "/talu-decode";

// TALU's pair call of `button` after 0.4 s of silence, then 0.4 s more.
std::vector<int16_t> pairCall(int button)
{
    const auto tone = [](int32_t code) { return calls::ToneFrequencies[size_t(code)]; };
    std::vector<int16_t> s(size_t(0.4 * kRate), 0);
    for (const int32_t code : {calls::PairCodesFirst[size_t(button)], calls::PairCodesSecond[size_t(button)]}) {
        const std::vector<int16_t> t = sineSamples(tone(code), 0.7, kPairToneFrames, kRate);
        s.insert(s.end(), t.begin(), t.end());
    }
    s.resize(s.size() + size_t(0.4 * kRate), 0);
    return s;
}

// Channel c (from 0) of the frames holds calls[c].
std::vector<int16_t> interleaved(const std::vector<std::vector<int16_t>>& calls)
{
    const size_t channels = calls.size();
    std::vector<int16_t> frames(calls.front().size() * channels);
    for (size_t c = 0; c < channels; ++c)
        for (size_t i = 0; i < calls[c].size(); ++i) frames[i * channels + c] = calls[c][i];
    return frames;
}

// The button each line's pair calls named, and anything else as -1.
std::multimap<std::string, int> callsByLine(const std::string& log)
{
    std::multimap<std::string, int> out;
    for (const nlohmann::json& e : jsonLines(log))
        out.emplace(e.value("line", "?"), e.value("kind", "") == "pair-call" ? e.value("button", 0) : -1);
    return out;
}

class DecoderLinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(daemon.start()) << daemon.lastError();
        log = daemon.runtimeDir() + "/decoder.log";
    }

    // A line card's channels are separate lines (auxChannelMap); other
    // sinks have the server's usual layout.
    void addSink(const std::string& name, int channels, bool lineCard = false)
    {
        std::vector<std::string> args = {"load-module", "module-null-sink", "sink_name=" + name,
                                         "channels=" + std::to_string(channels), "rate=24000"};
        if (lineCard) args.push_back("channel_map=" + auxChannelMap(channels));
        ASSERT_EQ(daemon.pactl(args), 0);
    }

    // Starts the decoder and waits until all its `streams` capture.
    void startDecoder(const std::vector<std::string>& args, size_t streams)
    {
        std::vector<std::string> argv = {kDecoder, "--json"};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(decoder.start(argv, daemon.environment(), log));
        const auto capturing = [&] {
            const std::string list = daemon.pactlOutput({"list", "source-outputs"});
            size_t n = 0;
            for (size_t at = 0; (at = list.find("media.name = \"TALU decoder\"", at)) != std::string::npos; ++at) ++n;
            return n == streams;
        };
        ASSERT_TRUE(eventually(capturing, 10s, WhileWaiting::Sleep, 100ms)) << fileContents(log);
        std::this_thread::sleep_for(300ms);  // the decoder has heard that its streams are ready
    }

    void stopDecoder()
    {
        ::kill(decoder.pid(), SIGTERM);
        EXPECT_EQ(decoder.wait(10s), std::optional<int>(0)) << fileContents(log);
    }

    PulseDaemon daemon;
    PulseChild decoder;
    std::string log;
};

TEST_F(DecoderLinesTest, EveryChannelOfAnEightChannelSourceIsItsOwnLine)
{
    addSink("eight", 8, true);
    startDecoder({"--device", "eight.monitor", "--channel", "all"}, 1);
    std::vector<std::vector<int16_t>> calls;
    std::multimap<std::string, int> expected;
    for (int c = 1; c <= 8; ++c) {
        calls.push_back(pairCall(c));  // all at once: no line may hear another's
        expected.emplace("eight.monitor:" + std::to_string(c), c);
    }
    PulseChild player = playThroughPacat(daemon, interleaved(calls), "eight", 8);
    ASSERT_TRUE(player.wait(15s).has_value());
    EXPECT_TRUE(eventually([&] { return callsByLine(fileContents(log)).size() >= 8; }, 5s, WhileWaiting::Sleep, 50ms));
    stopDecoder();
    EXPECT_EQ(callsByLine(fileContents(log)), expected) << fileContents(log);
}

TEST_F(DecoderLinesTest, TwoSourcesAtOnceEachNameTheirOwnCall)
{
    addSink("north", 1);
    addSink("south", 2);
    startDecoder({"--device", "north.monitor", "--device", "south.monitor"}, 2);
    PulseChild north = playThroughPacat(daemon, pairCall(3), "north");
    PulseChild south = playThroughPacat(daemon, pairCall(7), "south");
    ASSERT_TRUE(north.wait(15s).has_value());
    ASSERT_TRUE(south.wait(15s).has_value());
    EXPECT_TRUE(eventually([&] { return callsByLine(fileContents(log)).size() >= 2; }, 5s, WhileWaiting::Sleep, 50ms));
    stopDecoder();
    const std::multimap<std::string, int> expected = {{"north.monitor", 3}, {"south.monitor", 7}};
    EXPECT_EQ(callsByLine(fileContents(log)), expected) << fileContents(log);
}

TEST_F(DecoderLinesTest, ASourceOrChannelTheServerLacksEndsTheStart)
{
    addSink("eight", 8);
    struct Row {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Row> rows = {
        {{"--device", "nowhere"}, "talu-decode: no source nowhere on the sound server (see --list-devices)\n"},
        {{"--device", "eight.monitor", "--device", "nowhere", "--channel", "all"},
         "talu-decode: no source nowhere on the sound server (see --list-devices)\n"},
        {{"--device", "eight.monitor", "--channel", "9"},
         "talu-decode: source eight.monitor: no channel 9 (it has 8)\n"},
    };
    const std::string dir = daemon.runtimeDir();
    for (const Row& row : rows) {
        std::vector<std::string> argv = {kDecoder};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        const ProgramOutcome r = runProgram(argv, dir + "/out", dir + "/err");
        EXPECT_EQ(r.status, 1) << row.err;
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace talu::test
