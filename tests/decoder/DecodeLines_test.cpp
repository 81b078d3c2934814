// SPDX-License-Identifier: Apache-2.0
// Several lines in one run: what --device and --channel make of the
// server's sources, the lines' names, and a multi-channel recording decoded
// with --channel all, each channel with a call of its own.

#include "calls/CallTables.h"
#include "decoder/EventFormat.h"
#include "decoder/FileInput.h"
#include "decoder/InputError.h"
#include "decoder/LineFixture.h"
#include "decoder/LinePlan.h"
#include "decoder/RecordingEvent.h"
#include "support/ProgramRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace talu::test {
namespace {

using decoder::DevicePlan;
using decoder::SourceInfo;

// Both tables check pure functions, so no sound server and no recording is needed here.
TEST(LinePlanTest, ChannelTextAndDevicesNamed)
{
    // The whole text must parse or the result is nullopt: "2x" is refused although it begins with
    // a digit, and "99999999999" because it does not fit a 32-bit int. Channels count from 1, so
    // "0" is no channel, and "all" is matched in lower case only.
    const std::vector<std::pair<std::string, std::optional<int>>> channels = {
        {"1", 1},
        {"8", 8},
        {"all", decoder::kAllChannels},
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"All", std::nullopt},
        {"2x", std::nullopt},
        {"", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& [text, parsed] : channels) EXPECT_EQ(decoder::parseChannel(text), parsed) << text;

    struct Row {
        std::vector<std::string> devices, inputs;
        std::string error;
    };
    // An empty string means no objection. The third device row repeats "a" with "b" between, so a
    // check of neighbours alone would not pass it.
    const std::vector<Row> rows = {
        {{}, {}, ""},
        {{"a", "b"}, {}, ""},
        {{}, {"x.wav", "y.wav"}, ""},
        {{"a"}, {"x.wav"}, "--device is for live capture, not for recordings"},
        {{"a", "b", "a"}, {}, "--device a is named twice"},
        {{"a", ""}, {}, "--device needs a source's name"},
    };
    for (const Row& r : rows) EXPECT_EQ(decoder::checkLineOptions(r.devices, r.inputs), r.error) << r.error;
}

TEST(LinePlanTest, EachSourceCapturesWhatItsChannelsAsk)
{
    const std::string kAux8 = "aux0,aux1,aux2,aux3,aux4,aux5,aux6,aux7";
    // The sixth field marks the default source, here mic. An empty device list is resolved through
    // that flag once a channel is asked for.
    const std::vector<SourceInfo> sources = {
        {"mic", "Microphone", 2, 48000, false, true, "front-left,front-right"},
        {"card8", "Line card", 8, 48000, false, false, kAux8},
        {"mono", "Radio", 1, 22050, false, false, "mono"},
    };
    const auto plan = [&](const std::vector<std::string>& devices, std::optional<int> channel) {
        return decoder::planDevices(devices, channel, sources);
    };
    // The sizes are compared first because the loop indexes both lists with got's index.
    const auto same = [](const std::vector<DevicePlan>& got, const std::vector<DevicePlan>& want) {
        if (got.size() != want.size()) return false;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i].source != want[i].source || got[i].channels != want[i].channels
                || got[i].channelMap != want[i].channelMap || got[i].decoded != want[i].decoded)
                return false;
        return true;
    };
    // Without a channel every source is its mono mix; the default source's
    // needs no list.
    EXPECT_TRUE(same(decoder::planDevices({}, std::nullopt, {}), {{"", 1, "", {0}}}));
    // Without a channel even the eight-channel card is captured as one channel with an empty map.
    // The 0 in decoded stands for that mix, since real channels count from 1.
    EXPECT_TRUE(same(plan({"card8", "mono"}, std::nullopt), {{"card8", 1, "", {0}}, {"mono", 1, "", {0}}}));
    // With one, the source's own channels, in its own positions.
    EXPECT_TRUE(same(plan({"card8"}, decoder::kAllChannels), {{"card8", 8, kAux8, {1, 2, 3, 4, 5, 6, 7, 8}}}));
    // Asking for channel 1 does not narrow the capture: card8 still opens with all 8 channels and
    // its full map, and only decoded shrinks to {1}. The one channel option applies to both
    // devices.
    EXPECT_TRUE(same(plan({"card8", "mono"}, 1), {{"card8", 8, kAux8, {1}}, {"mono", 1, "mono", {1}}}));
    // The source name stays empty in the plan, although the channel count and the map are taken
    // from mic's entry.
    EXPECT_TRUE(same(plan({}, decoder::kAllChannels), {{"", 2, "front-left,front-right", {1, 2}}}));  // mic
    EXPECT_TRUE(same(plan({"mono"}, decoder::kAllChannels), {{"mono", 1, "mono", {1}}}));

    // Row i here must raise message i of the list below, so the two lists have to be changed
    // together. An unknown name is refused even when no channel is asked for.
    const std::vector<std::pair<std::vector<std::string>, std::optional<int>>> wrong = {
        {{"card8", "nowhere"}, decoder::kAllChannels},
        {{"nowhere"}, std::nullopt},
        {{"mono"}, 2},
        {{}, 3},
    };
    const std::vector<std::string> said = {
        "no source nowhere on the sound server (see --list-devices)",
        "no source nowhere on the sound server (see --list-devices)",
        "source mono: no channel 2 (it has 1)",
        "the default source mic: no channel 3 (it has 2)",
    };
    for (size_t i = 0; i < wrong.size(); ++i) {
        try {
            plan(wrong[i].first, wrong[i].second);
            // Reached only if plan() did not throw; it records the failure and the loop goes on to
            // the next row.
            ADD_FAILURE() << said[i];
        } catch (const decoder::InputError& e) {
            EXPECT_EQ(e.what(), said[i]);
        }
    }
    // The source has two channels, but its default flag is false, so there is no entry against
    // which channel 1 could be checked.
    EXPECT_THROW(decoder::planDevices({}, 1, {{"mic", "", 2, 48000, false, false}}), decoder::InputError)
        << "no default source in the list";
}

TEST(LineNamesTest, LinesAndTheirRecordingsAreNamedApart)
{
    // Channel 0, the mono mix, adds no suffix; a real channel adds a colon and its number. An
    // empty source name reads "default".
    EXPECT_EQ(decoder::liveLineName("", 0), "default");
    EXPECT_EQ(decoder::liveLineName("", 2), "default:2");
    EXPECT_EQ(decoder::liveLineName("alsa_input.usb-1", 0), "alsa_input.usb-1");
    EXPECT_EQ(decoder::liveLineName("card8.monitor", 8), "card8.monitor:8");
    // Only the last part of the path is kept, with its extension and its space.
    EXPECT_EQ(decoder::fileLineName("/srv/rec/shift 1.flac", 3), "shift 1.flac:3");
    // The lone byte E9 is not valid UTF-8, so it becomes EF BF BD, the encoding of the replacement
    // character U+FFFD.
    EXPECT_EQ(decoder::fileLineName("caf\xe9.wav", 1), "caf\xef\xbf\xbd.wav:1");
    EXPECT_EQ(decoder::fileLineName("-", 1), "-:1");

    decoder::Event call;
    call.kind = decoder::EventKind::PairCall;
    // 62.25 s is 1 min 2.250 s, hence the "00-01-02.250" in the names below.
    call.startSeconds = 62.25;
    struct Row {
        bool live;
        std::string line, prefix;
        int channel;
        std::string name;  // from its end: the live part before it is the time
    };
    // The prefix decides whether the channel shows: row one has channel 1 but an empty prefix, so
    // its name carries no number. In a live name the prefix follows the time, and its colon turns
    // into a hyphen.
    const std::vector<Row> rows = {
        {false, "shift.wav:1", "", 1, "shift-00-01-02.250-pair-call"},
        {false, "shift.wav:3", "shift.wav:3", 3, "shift-3-00-01-02.250-pair-call"},
        {true, "hw", "", 0, ".250-pair-call"},
        {true, "card8.monitor:3", "card8.monitor:3", 3, ".250-card8.monitor-3-pair-call"},
    };
    for (const Row& r : rows) {
        decoder::EventOrigin origin;
        origin.live = r.live;
        origin.file = "/srv/shift.wav";
        origin.line = r.line;
        origin.prefix = r.prefix;
        origin.channel = r.channel;
        const std::string name = decoder::recordingName(call, origin);
        EXPECT_TRUE(name.ends_with(r.name)) << name;
        if (r.live) {
            // The row's name starts with ".250", which the 23 characters of date and time already
            // include, so 4 is taken off: 23 + 14 - 4 = 33 for the "hw" row. This catches extra
            // text in front, which ends_with would let pass.
            EXPECT_EQ(name.size(), 23 + r.name.size() - 4) << name;  // "1970-01-01T00-01-02.250" + ...
        }
    }
}

// One frame a sample on each of the file's channels.
class DecodeLinesCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() / ("talu-decode-lines-" + std::to_string(::getpid()));
        fs::create_directories(dir / "rec");
    }
    void TearDown() override { fs::remove_all(dir); }

    // TALU's pair call of `button`, `at` seconds in, in a line of 3 s.
    static Signal pairCall(int button, double at)
    {
        Signal s = silence(at);
        // Each button maps to two codes, and each code to a frequency. A tone lasts 15 blocks of
        // 1103 samples, about 0.75 s, so the call takes about 1.5 s.
        for (const int32_t code : {calls::PairCodesFirst[size_t(button)], calls::PairCodesSecond[size_t(button)]})
            append(s, sine(calls::ToneFrequencies[size_t(code)], 15 * 1103 / 22050.0, 0.7));
        // Pads with silence to 66150 samples, so that all channels have equal length as
        // writeChannels needs. A call starting later than about 1.5 s would lose its end here.
        s.resize(size_t(3 * 22050), 0.0f);
        return s;
    }

    // Needs at least one channel, and none longer than the first, whose length sizes the buffer.
    fs::path writeChannels(const std::string& name, const std::vector<Signal>& channels)
    {
        fs::path p = dir / name;
        SF_INFO info{};
        info.samplerate = 22050;
        info.channels = int(channels.size());
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        std::vector<float> frames(channels.front().size() * channels.size());
        // Interleaves the channels: with 8 of them, sample 2 of the channel at index 1 lands at 2
        // * 8 + 1 = 17.
        for (size_t c = 0; c < channels.size(); ++c)
            for (size_t i = 0; i < channels[c].size(); ++i) frames[i * channels.size() + c] = channels[c][i];
        SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
        // The count is in frames, one sample of every channel, not in single samples.
        sf_writef_float(f, frames.data(), sf_count_t(channels.front().size()));
        // Closing completes the file, so it must come before the program reads it.
        sf_close(f);
        return p;
    }

    // Takes the arguments by value because the program's path is inserted in front of them.
    ProgramOutcome run(std::vector<std::string> args)
    {
        args.insert(args.begin(), std::string(TALU_BINARY_DIR) + "/talu-decode");
        return runProgram(args, dir / "out", dir / "err");
    }

    // Expects one JSON document per line; a line that is not JSON throws and so fails the test.
    // Empty output gives no events.
    static std::vector<nlohmann::json> events(const std::string& out)
    {
        std::istringstream in(out);
        std::vector<nlohmann::json> es;
        for (std::string l; std::getline(in, l);) es.push_back(nlohmann::json::parse(l));
        return es;
    }

    fs::path dir;
};

TEST_F(DecodeLinesCliTest, EveryChannelOfAFileIsALineWithItsOwnCall)
{
    std::vector<Signal> channels;
    // A multimap keeps a second event on the same line, so a call reported twice makes the
    // comparison fail.
    std::multimap<std::string, int> expected;
    for (int c = 1; c <= 8; ++c) {
        // The button equals the channel number, so a mix-up shows. Starts run from 0.55 to 0.90 s,
        // and all eight calls sound together until about 2.05 s.
        channels.push_back(pairCall(c, 0.5 + 0.05 * c));  // overlapping: no channel may hear another
        expected.emplace("eight.wav:" + std::to_string(c), c);
    }
    const fs::path wav = writeChannels("eight.wav", channels);

    const ProgramOutcome json = run({"--json", "--channel", "all", wav.string()});
    ASSERT_EQ(json.status, 0) << json.err;
    std::multimap<std::string, int> heard;
    for (const nlohmann::json& e : events(json.out)) {
        heard.emplace(e["line"], e.value("button", -1));
        EXPECT_EQ(e["file"], wav.string());
        // Neighbouring channels start 50 ms apart, so a tolerance of 10 ms still tells them apart.
        EXPECT_NEAR(double(e["offset_s"]), 0.5 + 0.05 * e.value("button", 0), 0.01) << e;
    }
    EXPECT_EQ(heard, expected) << json.out;

    // Text: each line begins with the file and channel; never with both names.
    const ProgramOutcome text = run({"--channel", "all", wav.string()});
    ASSERT_EQ(text.status, 0) << text.err;
    std::istringstream lines(text.out);
    int count = 0;
    for (std::string l; std::getline(lines, l); ++count) {
        const std::string head = wav.string() + ":";
        ASSERT_EQ(l.rfind(head, 0), 0u) << l;
        // stoi stops at the colon after the number. The next check skips exactly one digit, which
        // holds for channels 1 to 8.
        const int channel = std::stoi(l.substr(head.size()));
        EXPECT_EQ(l.substr(head.size() + 1, 2), ": ") << l;
        EXPECT_NE(l.find("button 0" + std::to_string(channel)), std::string::npos) << l;
    }
    EXPECT_EQ(count, 8) << text.out;

    // One channel of it is a run of one line: text as ever, without a name.
    const ProgramOutcome one = run({"--channel", "4", wav.string()});
    // Channel 4 starts at 0.5 + 4 * 0.05 = 0.7 s, and the time stands at the very start of the
    // text.
    EXPECT_EQ(one.out.rfind("00:00:00.7", 0), 0u) << one.out;
    EXPECT_NE(one.out.find("button 04"), std::string::npos) << one.out;
}

TEST_F(DecodeLinesCliTest, TwoLinesCalledAtOnceKeepTheirRecordingsApart)
{
    // Same button and same onset, so only the channel number can keep the two file names apart.
    const fs::path wav = writeChannels("pair.wav", {pairCall(5, 0.5), pairCall(5, 0.5)});
    const ProgramOutcome r = run(
        {"--json", "--channel", "all", "--record", (dir / "rec").string(), "--record-silence", "0.5", wav.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> pathByLine;
    for (const nlohmann::json& e : events(r.out))
        if (e["kind"] == "recording") pathByLine[e["line"]] = e["path"];
    ASSERT_EQ(pathByLine.size(), 2u) << r.out;
    for (const auto& [line, path] : pathByLine) {
        // The call's onset is placed within a few ms of 0.5 s.
        const std::string name = fs::path(path).filename().string();
        // 18 characters are "pair-", one channel digit and the time to hundredths; the last
        // millisecond digit is left free.
        EXPECT_EQ(name.substr(0, 18), "pair-" + line.substr(line.size() - 1) + "-00-00-00.50") << name;
        EXPECT_TRUE(name.ends_with("-pair-call.flac")) << name;
        EXPECT_TRUE(fs::is_regular_file(path)) << line;
    }
}

TEST_F(DecodeLinesCliTest, CombinationsThatCannotBeAreRefused)
{
    // Both channels are silent, so even the row that succeeds prints nothing.
    const fs::path wav = writeChannels("two.wav", {silence(0.5), silence(0.5)});
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Faults in the options themselves give status 2 and point to --help. Channel 3 is a valid
    // option that only the file's two channels rule out, so it gives status 1 without that hint.
    const std::vector<Row> rows = {
        {{"--device", "a", "--device", "a"}, 2, "talu-decode: --device a is named twice (see --help)\n"},
        {{"--device", ""}, 2, "talu-decode: --device needs a source's name (see --help)\n"},
        {{"--device", "a", wav.string()},
         2,
         "talu-decode: --device is for live capture, not for recordings (see --help)\n"},
        {{"--channel", "every", wav.string()},
         2,
         "talu-decode: --channel: a channel number from 1 or all, not \"every\" (see --help)\n"},
        {{"--channel", "3", wav.string()}, 1, "talu-decode: " + wav.string() + ": no channel 3 (the file has 2)\n"},
        {{"--channel", "all", wav.string()}, 0, ""},
    };
    for (const Row& row : rows) {
        const ProgramOutcome r = run(row.args);
        EXPECT_EQ(r.status, row.status) << row.err;
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace talu::test
