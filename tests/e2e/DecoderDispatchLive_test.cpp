// SPDX-License-Identifier: Apache-2.0
// talu-decode live on a private sound server with its actions: a dead line
// told, a pair call with a spoken message after it kept in a FLAC file and told,
// the line told dead again, and the command run for every one of them.

#include "e2e/LiveDecoder.h"
#include "support/Eventually.h"
#include "support/JsonLines.h"
#include "support/ProgramRun.h"
#include "support/PulseChild.h"
#include "support/PulseDaemon.h"
#include "support/PulseSignal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace talu::test {
namespace {

constexpr uint32_t kRate = PulseDaemon::kSampleRate;
constexpr size_t kPairToneFrames = 15 * 1103;  // the pair schedule: 15 blocks a tone

// TALU button 5 (1207 then 1479 Hz), then `message`.
std::vector<int16_t> callAndMessage(const std::vector<int16_t>& message = {})
{
    std::vector<int16_t> s = silence(0.4);
    append(s, sineSamples(1207, 0.7, kPairToneFrames, kRate));
    append(s, sineSamples(1479, 0.7, kPairToneFrames, kRate));
    append(s, message);
    return s;
}

// A spoken message (espeak-ng writes it at the line's rate), at half its
// level, cut after its last spoken sample: espeak-ng pads it with silence.
std::vector<int16_t> spokenMessage(const fs::path& dir)
{
    const fs::path wav = dir / "speech.wav";
    const ProgramOutcome made = runProgram({"/usr/bin/espeak-ng", "-w", wav.string(),
                                            "Fire at the north station, send two engines"},
                                           dir / "espeak.out", dir / "espeak.err");
    EXPECT_EQ(made.status, 0) << "espeak-ng (scripts/setup.sh test installs it)";
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    if (!f || info.samplerate != int(kRate) || info.channels != 1) {
        ADD_FAILURE() << "espeak-ng wrote no mono " << kRate << " Hz WAV";
        if (f) sf_close(f);
        return {};
    }
    std::vector<int16_t> speech(size_t(info.frames));
    speech.resize(size_t(sf_read_short(f, speech.data(), sf_count_t(speech.size()))));
    sf_close(f);
    size_t spoken = 0;
    for (size_t i = 0; i < speech.size(); ++i)
        if (std::abs(int(speech[i])) > 300) spoken = i + 1;
    speech.resize(spoken);
    for (int16_t& v : speech) v = int16_t(v / 2);
    return speech;
}

TEST(DecoderDispatchLiveTest, ADeadLineACallItsMessageAndTheCommandForEach)
{
    PulseDaemon daemon;
    ASSERT_TRUE(daemon.start()) << daemon.lastError();
    const fs::path dir = fs::path(daemon.runtimeDir()) / "dispatch";
    fs::create_directories(dir / "rec");
    const std::string log = (dir / "decoder.log").string();
    PulseChild decoder;
    ASSERT_TRUE(
        decoder.start({decoderPath(), "--json", "--record", (dir / "rec").string(), "--record-silence", "1",
                       "--watch-silence", "0.05", "--exec", "sh -c 'echo $TALU_KIND >> \"$0/kinds\"' " + dir.string()},
                      daemon.environment(), log));
    // The line is silent from the start: told after three seconds.
    ASSERT_TRUE(
        eventually([&] { return kinds(jsonLines(fileContents(log))) == std::vector<std::string>{"line-silent"}; }, 15s,
                   WhileWaiting::Sleep, 50ms))
        << fileContents(log);

    const std::vector<int16_t> message = spokenMessage(dir);
    ASSERT_GT(message.size(), size_t(kRate)) << "a message of over a second";
    PulseChild player = playThroughPacat(daemon, callAndMessage(message));
    ASSERT_TRUE(player.wait(15s).has_value());
    const std::vector<std::string> expected = {"line-silent", "pair-call", "recording", "line-silent"};
    ASSERT_TRUE(
        eventually([&] { return kinds(jsonLines(fileContents(log))) == expected; }, 15s, WhileWaiting::Sleep, 50ms))
        << fileContents(log);
    ::kill(decoder.pid(), SIGTERM);
    EXPECT_EQ(decoder.wait(10s), std::optional<int>(0)) << fileContents(log);

    const std::vector<nlohmann::json> es = jsonLines(fileContents(log));
    EXPECT_EQ(es[1]["button"], 5);
    EXPECT_EQ(es[2]["time"], es[1]["time"]) << "the recording starts where the call does";
    // The call's 1.5 s, the message, the 1 s of silence that ends it.
    EXPECT_NEAR(double(es[2]["length_s"]), 1.5 + double(message.size()) / kRate + 1.0, 0.2);
    SF_INFO info{};
    SNDFILE* f = sf_open(std::string(es[2]["path"]).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << es[2]["path"];
    sf_close(f);
    EXPECT_NEAR(double(info.frames) / info.samplerate, double(es[2]["length_s"]), 0.001);
    EXPECT_EQ(fileContents(dir / "kinds"), "line-silent\npair-call\nrecording\nline-silent\n");
}

// A server that goes away is waited for, told once, and captured from again
// when it is back; the call after that is heard.
TEST(DecoderServiceLiveTest, AServerThatRestartsIsCapturedFromAgain)
{
    PulseDaemon daemon;
    ASSERT_TRUE(daemon.start()) << daemon.lastError();
    const std::string log = daemon.runtimeDir() + "/decoder.log";
    PulseChild decoder;
    ASSERT_TRUE(decoder.start({decoderPath(), "--json"}, daemon.environment(), log));
    const auto capturing = [&] {
        return daemon.pactlOutput({"list", "source-outputs"}).find("media.name = \"TALU decoder\"")
               != std::string::npos;
    };
    ASSERT_TRUE(eventually(capturing, 10s, WhileWaiting::Sleep, 100ms)) << fileContents(log);
    std::this_thread::sleep_for(500ms);  // the decoder has heard that its stream is ready

    daemon.kill();
    const std::string waiting = "talu-decode: the sound server went away; waiting for it to come back\n";
    ASSERT_TRUE(eventually([&] { return fileContents(log).find(waiting) != std::string::npos; }, 10s,
                           WhileWaiting::Sleep, 50ms))
        << fileContents(log);
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(decoder.wait(0ms).has_value()) << "the service ended: " << fileContents(log);

    ASSERT_TRUE(daemon.restart()) << daemon.lastError();
    ASSERT_TRUE(eventually(capturing, 15s, WhileWaiting::Sleep, 100ms)) << fileContents(log);
    std::this_thread::sleep_for(500ms);
    PulseChild player = playThroughPacat(daemon, callAndMessage());
    ASSERT_TRUE(player.wait(15s).has_value());
    ASSERT_TRUE(eventually([&] { return kinds(jsonLines(fileContents(log))) == std::vector<std::string>{"pair-call"}; },
                           10s, WhileWaiting::Sleep, 50ms))
        << fileContents(log);
    ::kill(decoder.pid(), SIGTERM);
    EXPECT_EQ(decoder.wait(10s), std::optional<int>(0)) << fileContents(log);

    const std::string said = fileContents(log);
    const auto back = said.find("talu-decode: the sound server is back; ");
    ASSERT_NE(back, std::string::npos) << said;
    EXPECT_NE(said.find(" ms of the line were lost at ", back), std::string::npos) << said;
    EXPECT_EQ(said.find(waiting), said.rfind(waiting)) << "told once: " << said;
}

}  // namespace
}  // namespace talu::test
