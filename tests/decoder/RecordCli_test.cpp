// SPDX-License-Identifier: Apache-2.0
// talu-decode --record on a recording of the line: a console call, a spoken
// message after it (espeak-ng), then silence. The file keeps the call, the
// message and the silence setting, and its own event follows the call's.

#include "decoder/LineFixture.h"
#include "decoder/MonoWav.h"
#include "support/ProgramRun.h"
#include "tones/Sequences.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace talu::test {
namespace {

Signal readMono(const fs::path& p, int& rate)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (!f) return {};
    Signal s(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, s.data(), info.frames);
    sf_close(f);
    rate = info.samplerate;
    return s;
}

class RecordCliTest : public ConsoleLineTest {
protected:
    void SetUp() override
    {
        ConsoleLineTest::SetUp();
        dir = fs::temp_directory_path() / ("talu-record-cli-" + std::to_string(::getpid()));
        fs::create_directories(dir / "rec");
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        ConsoleLineTest::TearDown();
    }

    fs::path dir;
};

TEST_F(RecordCliTest, TheCallItsMessageAndTheSilenceSetting)
{
    const fs::path speechWav = dir / "speech.wav";
    ASSERT_EQ(runProgram({"/usr/bin/espeak-ng", "-w", speechWav.string(),
                          "Fire at the north station, send two engines"},
                         dir / "espeak.out", dir / "espeak.err")
                  .status,
              0)
        << "espeak-ng (scripts/setup.sh test installs it)";
    int rate = 0;
    Signal speech = readMono(speechWav, rate);
    ASSERT_EQ(rate, 22050);
    size_t lastSpoken = 0;  // espeak-ng pads its output with silence
    for (size_t i = 0; i < speech.size(); ++i)
        if (std::fabs(speech[i]) > 0.01f) lastSpoken = i;
    ASSERT_GT(lastSpoken, 22050u);
    for (float& v : speech) v *= 0.5f;

    pause(1.25);
    play(0, [] { talu::tones::PlayPairCall(5); });
    Signal line = this->line();
    const double speechAt = double(line.size()) / 22050;
    append(line, speech);
    append(line, silence(8.0));
    const fs::path wav = dir / "shift.wav";
    writeMonoWav(wav, line);

    const ProgramOutcome r = runProgram({std::string(TALU_BINARY_DIR) + "/talu-decode", "--json", "--record",
                                         (dir / "rec").string(), "--record-silence", "2.5", "--exec",
                                         "sh -c 'echo $TALU_KIND $TALU_LENGTH_S >> \"$0/kinds\"' " + dir.string(),
                                         wav.string()},
                                        dir / "out", dir / "err");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::istringstream lines(r.out);
    std::vector<nlohmann::json> events;
    for (std::string l; std::getline(lines, l);) events.push_back(nlohmann::json::parse(l));
    ASSERT_EQ(events.size(), 2u) << r.out;
    EXPECT_EQ(events[0]["kind"], "pair-call");
    const nlohmann::json& rec = events[1];
    EXPECT_EQ(rec["kind"], "recording");
    EXPECT_EQ(rec["call"], "pair-call");
    EXPECT_EQ(rec["file"], wav.string());
    EXPECT_EQ(rec["offset_s"], events[0]["offset_s"]);

    const double callAt = events[0]["offset_s"];
    const double expected = speechAt + double(lastSpoken) / 22050 - callAt + 2.5;
    EXPECT_NEAR(double(rec["length_s"]), expected, 0.2);
    const std::string path = rec["path"];
    EXPECT_EQ(fs::path(path).parent_path(), dir / "rec");
    EXPECT_EQ(fs::path(path).filename().string().find("shift-00-00-01.2"), 0u) << path;
    const Signal kept = readMono(path, rate);
    EXPECT_NEAR(double(kept.size()) / rate, double(rec["length_s"]), 0.001);
    // The command hears of the recording too.
    EXPECT_EQ(fileContents(dir / "kinds"), "pair-call\nrecording " + rec["length_s"].dump() + "\n");
}

TEST_F(RecordCliTest, AFolderItCannotWriteIsRefusedAtTheStart)
{
    const ProgramOutcome r = runProgram({std::string(TALU_BINARY_DIR) + "/talu-decode", "--record",
                                         (dir / "none").string(), "/dev/null"},
                                        dir / "out", dir / "err");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--record: " + (dir / "none").string() + " is not a folder"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace talu::test
