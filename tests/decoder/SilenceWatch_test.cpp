// SPDX-License-Identifier: Apache-2.0
// --watch-silence: a line with nothing above its own floor for the time
// given is told once a stretch, through the program's output like any event.

#include "decoder/LineFixture.h"
#include "decoder/MonoWav.h"
#include "decoder/SilenceWatch.h"
#include "support/ProgramRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace talu::test {
namespace {

// Each 0.8 s period is 0.2 s of tone and 0.6 s of silence, and the last period is written whole:
// 5.0 s asked for gives seven periods, 5.6 s in all. No gap reaches the 1.0 s that the watch below
// waits for, so the case expects nothing told.
Signal bursts(double seconds)
{
    Signal s;
    for (double t = 0; t < seconds; t += 0.8) {
        append(s, sine(700, 0.2, 0.3));
        append(s, silence(0.6));
    }
    return s;
}

TEST(SilenceWatchTest, OnceAStretchOfNothingAboveTheFloor)
{
    struct Case {
        const char* line;
        Signal signal;
        std::vector<std::pair<double, double>> told;  // start, length
    };
    // The silence lasts three times the watch's 1.0 s, yet one report is expected: a stretch is
    // told when it reaches the limit, not again for each further second.
    Signal toneThenSilence = sine(1000, 0.5, 0.5);
    append(toneThenSilence, silence(3.0));
    // The tone in the middle ends the first stretch, so the silence from 2.0 s counts as a new one
    // and is told separately.
    Signal twice = silence(1.5);
    append(twice, sine(1000, 0.5, 0.5));
    append(twice, silence(1.5));
    Signal hum = sine(50, 8.0, 0.2);
    const Case cases[] = {
        {"a tone, then a dead line", toneThenSilence, {{0.5, 1.0}}},
        // Once the floor is known, after five seconds of the line.
        {"hiss alone is the floor", whiteNoise(8.0, 0.01), {{5.0, 1.0}}},
        {"a hum alone is the floor", hum, {{5.0, 1.0}}},
        {"speech-like bursts", bursts(5.0), {}},
        {"silent, signal, silent", twice, {{0.0, 1.0}, {2.0, 1.0}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<double, double>> told;
        decoder::SilenceWatch watch(1.0, [&](double start, double length) { told.emplace_back(start, length); });
        // Blocks of 1000 samples last about 45 ms at 22050 Hz, which is within the 0.06 s allowed
        // on starts and lengths; the last block may be shorter.
        for (size_t at = 0; at < c.signal.size(); at += 1000)
            watch.samples(22050, c.signal.data() + at, std::min<size_t>(1000, c.signal.size() - at));
        // Must stop the test on a mismatch, since the loop below indexes both lists by the size of
        // one.
        ASSERT_EQ(told.size(), c.told.size()) << c.line;
        for (size_t i = 0; i < told.size(); ++i) {
            EXPECT_NEAR(told[i].first, c.told[i].first, 0.06) << c.line;
            EXPECT_NEAR(told[i].second, c.told[i].second, 0.06) << c.line;
        }
    }
}

TEST(SilenceWatchTest, TheProgramPrintsItAndTheCommandHearsOfIt)
{
    const fs::path dir = fs::temp_directory_path() / ("talu-silence-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Signal s = sine(1000, 1.0, 0.5);
    append(s, silence(2.0));
    const fs::path wav = dir / "dead.wav";
    writeMonoWav(wav, s);

    // The option's 0.02 is in minutes, 1.2 s, so the 2 s of silence is long enough to be told
    // before the file ends. The folder after the quoted script becomes its $0, and >> gathers one
    // line per event in "kinds".
    const ProgramOutcome r = runProgram({std::string(TALU_BINARY_DIR) + "/talu-decode", "--json", "--watch-silence",
                                         "0.02", "--exec",
                                         "sh -c 'echo $TALU_KIND $TALU_SILENT_S >> \"$0/kinds\"' " + dir.string(),
                                         wav.string()},
                                        dir / "out", dir / "err");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto nl = r.out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    // The first line is the tone's event. Parsing all the rest as one JSON value also fails if a
    // third event was printed.
    const auto silent = nlohmann::json::parse(r.out.substr(nl + 1));
    EXPECT_EQ(silent["kind"], "line-silent");
    EXPECT_EQ(silent["file"], wav.string());
    EXPECT_NEAR(double(silent["offset_s"]), 1.0, 0.06);
    EXPECT_NEAR(double(silent["silent_s"]), 1.2, 0.06);
    // The tone has no silence length, so its line is the kind alone; the second must carry the
    // number exactly as the JSON writes it.
    EXPECT_EQ(fileContents(dir / "kinds"), "tone\nline-silent " + silent["silent_s"].dump() + "\n");

    const ProgramOutcome text = runProgram({std::string(TALU_BINARY_DIR) + "/talu-decode", "--watch-silence", "0.02",
                                            wav.string()},
                                           dir / "out", dir / "err");
    EXPECT_NE(text.out.find("  line-silent  for 1.2 s\n"), std::string::npos) << text.out;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace talu::test
