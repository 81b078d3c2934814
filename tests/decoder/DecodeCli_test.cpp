// SPDX-License-Identifier: Apache-2.0
// The talu-decode program as a script meets it: arguments, exit status,
// error lines and what it prints.

#include "decoder/LineFixture.h"
#include "tones/Sequences.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace talu::test {
namespace {

// Runs the built talu-decode program through the shell and compares its exit status, standard
// output and standard error with exact expectations. Test signals are synthesised on the fixture's
// line, written as WAV or raw files into a scratch directory, and handed over on the command line
// or as standard input. run is the common path and goes through runTo, which also serves tests
// that send standard output somewhere else. Each run overwrites the captured files of the one
// before, so their text is read into an Outcome before returning.
struct Outcome {
    int status;
    std::string out, err;
};

std::string slurp(const fs::path& p)
{
    // Binary mode keeps every byte as it is, which the truncation test needs. A file that cannot
    // be opened gives an empty string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DecodeCliTest : public ConsoleLineTest {
protected:
    void SetUp() override
    {
        ConsoleLineTest::SetUp();
        // The process id keeps test processes running side by side out of each other's files.
        // Tests within one process reuse the name, which works because TearDown removes the
        // directory.
        dir = fs::temp_directory_path() / ("talu-decode-cli-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp.
        fs::remove_all(dir);
        ConsoleLineTest::TearDown();
    }

    // With /dev/null as the default input, a program that reads standard input meets its end at
    // once instead of waiting.
    Outcome run(const std::string& args, const std::string& stdinFile = "/dev/null")
    {
        const fs::path out = dir / "out";
        return runTo(args, ">" + out.string(), stdinFile, out);
    }

    // stdoutRedirect: the shell's, for example ">/dev/full" or ">&-".
    Outcome runTo(const std::string& args, const std::string& stdoutRedirect,
                  const std::string& stdinFile = "/dev/null", const fs::path& out = {})
    {
        const fs::path err = dir / "err";
        // args reaches the shell as written, so callers must quote names that hold spaces or
        // newlines themselves.
        const std::string cmd = std::string(TALU_BINARY_DIR) + "/talu-decode " + args + " <" + stdinFile + " "
                                + stdoutRedirect + " 2>" + err.string();
        const int raw = std::system(cmd.c_str());
        // system returns a wait status, not an exit code, hence the macros. An abnormal end
        // becomes -1, which no test expects. Without an out path, standard output is not read back
        // and stays empty.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out.empty() ? "" : slurp(out), slurp(err)};
    }

    // Frames of `channels` channels; the signal goes to `onChannel` (1-based).
    fs::path writeWav(const std::string& name, const Signal& s, int rate = 22050, int channels = 1, int onChannel = 1,
                      int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
    {
        fs::path p = dir / name;
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
        // Interleaved and zeroed, so the channels that do not carry the signal are silent.
        std::vector<float> frames(s.size() * size_t(channels), 0.0f);
        // With 2 channels and onChannel 2, sample i lands at 2 * i + 1.
        for (size_t i = 0; i < s.size(); ++i) frames[i * size_t(channels) + size_t(onChannel - 1)] = s[i];
        // Counts frames, not single floats, so the size of the signal is right for any number of
        // channels.
        sf_writef_float(f, frames.data(), sf_count_t(s.size()));
        // Closing completes the header and the data; the program must not read the file before
        // this.
        sf_close(f);
        return p;
    }

    // A 1.25 s pause, one call and a 0.5 s pause; the tests' time stamps rest on that first pause.
    // The line keeps what was played, so later sounds are added after it.
    Signal taluButton5()
    {
        pause(1.25);
        play(0, [] { talu::tones::PlayPairCall(5); });
        pause(0.5);
        return line();
    }

    fs::path dir;
};

TEST_F(DecodeCliTest, RecordingPrintsOneLinePerCall)
{
    const fs::path wav = writeWav("call.wav", taluButton5());
    const Outcome r = run(wav.string());
    EXPECT_EQ(r.status, 0) << r.err;
    // A successful run writes nothing to standard error.
    EXPECT_EQ(r.err, "");
    // The call starts 1.250 s in; its onset is placed within a few ms.
    EXPECT_EQ(r.out.substr(0, 10), "00:00:01.2") << r.out;
    // The time stamp, such as 00:00:01.250, takes 12 characters, so the kind of call starts right
    // after it.
    EXPECT_EQ(r.out.substr(12, 37), "  pair-call TALU button 05 \"7 - 15\"  ") << r.out;
    // Stops after the first digits of the length, leaving the last ones open; the JSON test
    // expects about 1500.7 ms with a tolerance.
    EXPECT_NE(r.out.find("  1207.0/1479.0 Hz  150"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
}

TEST_F(DecodeCliTest, JsonLinesCarryTheFieldsOfTheEvent)
{
    const fs::path wav = writeWav("call.wav", taluButton5());
    const Outcome r = run("--json " + wav.string());
    // Asserts because parsing the output of a failed run would throw.
    ASSERT_EQ(r.status, 0) << r.err;
    // Parses the whole output as one value, so a second event would fail here as well.
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["kind"], "pair-call");
    EXPECT_EQ(j["file"], wav.string());
    EXPECT_NEAR(double(j["offset_s"]), 1.25, 0.005);
    EXPECT_EQ(j["modes"], nlohmann::json::array({"TALU"}));
    EXPECT_EQ(j["button"], 5);
    EXPECT_EQ(j["caption"], "7 - 15");
    EXPECT_EQ(j["complete"], true);
    // Checked before the two elements are indexed.
    ASSERT_EQ(j["tones"].size(), 2u);
    EXPECT_EQ(j["tones"][0]["frequency_hz"], 1207.0);
    EXPECT_EQ(j["tones"][1]["frequency_hz"], 1479.0);
    EXPECT_NEAR(double(j["length_ms"]), 1500.7, 5);
    EXPECT_NEAR(double(j["level_dbfs"]), -4.4, 0.3);
    EXPECT_TRUE(j.contains("snr_db"));
}

TEST_F(DecodeCliTest, RawStandardInputAndChosenChannel)
{
    const Signal call = taluButton5();
    const fs::path raw = dir / "call.raw";
    {
        std::ofstream out(raw, std::ios::binary);
        for (float v : call) {
            // Full scale 1.0 would give 32768, one more than int16_t holds, so the signal has to
            // stay below it.
            const int16_t s = int16_t(std::lround(v * 32768.0f));
            // Low byte first: 0x1234 is written as 34 12.
            out.put(char(s & 0xff)).put(char((s >> 8) & 0xff));
        }
    }
    // Raw samples have no header, so the rate must come from the option; "-" stands for standard
    // input.
    const Outcome fromStdin = run("--rate 22050 -", raw.string());
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
    EXPECT_NE(fromStdin.out.find("pair-call TALU button 05"), std::string::npos) << fromStdin.out;

    const fs::path stereo = writeWav("stereo.wav", call, 22050, 2, 2);
    EXPECT_EQ(run(stereo.string()).out, "");  // channel 1 is silent
    const Outcome second = run("--channel 2 " + stereo.string());
    EXPECT_NE(second.out.find("pair-call TALU button 05"), std::string::npos) << second.out;
}

TEST_F(DecodeCliTest, ExitStatusAndOneLineErrors)
{
    // A valid header with no samples: success, and nothing to print.
    const fs::path empty = writeWav("empty.wav", {});
    const fs::path slow = writeWav("slow.wav", Signal(4000, 0.0f), 4000);
    const fs::path mono = writeWav("mono.wav", Signal(22050, 0.0f));
    const fs::path corrupt = dir / "corrupt.wav";
    // Starts like a WAV file but has no usable format. The embedded zero bytes are why the length
    // comes from sizeof, less the terminator, and not from strlen.
    const char notSound[] = "RIFF\x10\0\0\0WAVEfmt this is no sound file at all";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program reads it.
    std::ofstream(corrupt).write(notSound, sizeof notSound - 1);
    const fs::path raw = dir / "nothing.raw";
    std::ofstream(raw).close();
    struct Row {
        std::string args;
        // 0 for input decoded to its end, even when empty; 1 for input that cannot be decoded; 2
        // for a mistake in the command line itself.
        int status;
        std::string err;  // the whole stderr; empty: nothing
    };
    // 1e300 is still a finite double, so it counts as a rate and fails as unsupported with status
    // 1; 1e400 in the usage list below overflows and is refused with status 2.
    const std::vector<Row> rows = {
        {empty.string(), 0, ""},
        {(dir / "missing.wav").string(), 1,
         "talu-decode: " + (dir / "missing.wav").string() + ": No such file or directory\n"},
        {slow.string(), 1, "talu-decode: " + slow.string() + ": unsupported sample rate 4000 Hz\n"},
        {"--rate 4000 -", 1, "talu-decode: -: unsupported sample rate 4000 Hz\n"},
        {"--rate 1e300 -", 1, "talu-decode: -: unsupported sample rate 1e+300 Hz\n"},
        {"--rate 22050 -", 0, ""},
        {"--channel 3 " + mono.string(), 1, "talu-decode: " + mono.string() + ": no channel 3 (the file has 1)\n"},
        {"--device somewhere " + mono.string(), 2,
         "talu-decode: --device is for live capture, not for recordings (see --help)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        // Every row gets the empty raw file as input, but only those with "-" read it.
        const Outcome r = run(row.args, raw.string());
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.out, "");
    }
    // The library's own words after ours, on one line.
    const Outcome bad = run(corrupt.string());
    EXPECT_EQ(bad.status, 1);
    // rfind at position 0 tests for a prefix; the sound library's wording after the parenthesis is
    // left open.
    EXPECT_EQ(bad.err.rfind("talu-decode: " + corrupt.string() + ": unreadable sound file (", 0), 0u) << bad.err;
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1);
    // A bad file among good ones: the others are still decoded.
    const Outcome mixed = run(corrupt.string() + " " + mono.string());
    // The silent file prints nothing either way, so what is checked is that its success does not
    // hide the earlier failure.
    EXPECT_EQ(mixed.status, 1);
    // Zero, negative, non-finite and partly numeric rates are refused as usage errors, before any
    // input is considered.
    for (const char* usage : {"--bogus", "--channel 0 x.wav", "--rate fast -", "--rate 0 -", "--rate -22050 -",
                              "--rate nan -", "--rate inf -", "--rate 1e400 -", "--rate 22050Hz -"}) {
        SCOPED_TRACE(usage);
        const Outcome u = run(usage);
        EXPECT_EQ(u.status, 2);
        EXPECT_EQ(u.err.rfind("talu-decode: ", 0), 0u) << u.err;
        EXPECT_EQ(std::count(u.err.begin(), u.err.end(), '\n'), 1) << u.err;
        EXPECT_LT(u.err.size(), 100u) << u.err;
    }
}

TEST_F(DecodeCliTest, HelpAndVersion)
{
    const Outcome help = run("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--json", "--device", "--channel", "--rate", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const Outcome version = run("--version");
    EXPECT_EQ(version.status, 0);
    // Adjacent literals are joined by the compiler, so TALU_TEST_VERSION must be defined as a
    // quoted string.
    EXPECT_EQ(version.out, "talu-decode " TALU_TEST_VERSION "\n");
}

// A recording cut off in the middle (the header promises more than is
// there) gives what it holds.
TEST_F(DecodeCliTest, TruncatedRecordingGivesWhatItHolds)
{
    // Called for what it leaves on the line; the returned signal is not needed yet.
    taluButton5();
    play(1, [] { talu::tones::PlayPairCall(12); });
    const Signal s = line();
    const fs::path wav = writeWav("whole.wav", s);
    const std::string bytes = slurp(wav);
    const fs::path cut = dir / "truncated.wav";
    // Keeps the 44-byte header and 3.5 s of 16-bit samples: 77175 * 2 = 154350 bytes. The first
    // call ends near 2.75 s and the second starts near 3.25 s, so the cut falls early in the
    // second.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, 44 + size_t(3.5 * 22050) * 2);
    const Outcome r = run(cut.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(12, 27), "  pair-call TALU button 05 ") << r.out;
    // The second call was played in mode 1, so its name would show if the fragment were reported
    // as a call of that mode.
    EXPECT_EQ(r.out.find("SR34sip1"), std::string::npos) << r.out;
}

// Output that cannot be delivered is a failure, told once, and the run
// stops there rather than decoding on into nothing.
TEST_F(DecodeCliTest, FailedOutputEndsWithStatusOne)
{
    const fs::path a = writeWav("a.wav", taluButton5());
    // Nothing was played in between, so this holds the same call as a.wav and would cause a second
    // error if the run went on.
    const fs::path b = writeWav("b.wav", line());
    struct Row {
        std::string args, redirect, err;
    };
    const std::string full = "talu-decode: standard output: No space left on device\n";
    // /dev/full fails writes with "No space left on device", while ">&-" starts the program with
    // standard output closed. Help and version text must be delivered too.
    const std::vector<Row> rows = {
        {a.string() + " " + b.string(), ">/dev/full", full},
        {"--json " + a.string() + " " + b.string(), ">/dev/full", full},
        {a.string(), ">&-", "talu-decode: standard output: Bad file descriptor\n"},
        {"--help", ">/dev/full", full},
        {"--version", ">/dev/full", full},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args + " " + row.redirect);
        const Outcome r = runTo(row.args, row.redirect);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, row.err);
    }
}

// Several recordings in text: each line says which file it came from, and
// a name cannot forge a line of its own.
TEST_F(DecodeCliTest, TextLinesNameTheirFileWhenThereAreSeveral)
{
    const Signal call = taluButton5();
    const fs::path a = writeWav("a.wav", call);
    // Printed raw, the part after the newline would look like an event line of its own.
    const fs::path odd = writeWav("odd\n00:00:09.000  pilot.wav", call);
    // The single quotes carry the newline through the shell as part of the name.
    const Outcome r = run(a.string() + " '" + odd.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string first, second, more;
    std::getline(lines, first);
    std::getline(lines, second);
    // Exactly two lines: an unescaped newline in the name would make a third.
    EXPECT_FALSE(std::getline(lines, more)) << r.out;
    EXPECT_EQ(first.rfind(a.string() + ": 00:00:01.2", 0), 0u) << first;
    // The newline appears as the four characters \x0a, so the imitation time stamp stays inside
    // the name.
    EXPECT_EQ(second.rfind((dir / "odd\\x0a00:00:09.000  pilot.wav").string() + ": 00:00:01.2", 0), 0u) << second;
    EXPECT_NE(second.find("pair-call TALU button 05"), std::string::npos) << second;
}

// A name that is not UTF-8 (Latin-1 "caf\xe9") is written readably in
// "file" and exactly in "file_bytes"; the files after it are decoded too.
TEST_F(DecodeCliTest, JsonWritesNamesThatAreNotUtf8)
{
    const Signal call = taluButton5();
    const fs::path latin1 = writeWav("caf\xe9.wav", call);
    const fs::path utf8 = writeWav("caf\xc3\xa9.wav", call);
    const Outcome r = run("--json '" + latin1.string() + "' '" + utf8.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<nlohmann::json> events;
    // One JSON object per line, so each line is parsed by itself.
    for (std::string l; std::getline(lines, l);) events.push_back(nlohmann::json::parse(l));
    ASSERT_EQ(events.size(), 2u) << r.out;
    const std::string bytes = latin1.string();
    // EF BF BD is U+FFFD, the replacement character, standing for the single byte E9.
    EXPECT_EQ(events[0]["file"], (dir / "caf\xef\xbf\xbd.wav").string());
    // Bytes appear as numbers from 0 to 255, E9 as 233; uint8_t keeps those above 127 from turning
    // negative.
    EXPECT_EQ(events[0]["file_bytes"], nlohmann::json(std::vector<uint8_t>(bytes.begin(), bytes.end())));
    EXPECT_EQ(events[0]["caption"], "7 - 15");
    EXPECT_EQ(events[1]["file"], utf8.string());
    // A valid UTF-8 name is already exact in "file", so the extra field is left out.
    EXPECT_FALSE(events[1].contains("file_bytes"));
}

// NaN and infinities in a float recording are heard as silence and told
// once: the call after them is still named.
TEST_F(DecodeCliTest, NonFiniteSamplesAreSilence)
{
    Signal s = taluButton5();
    const float inf = std::numeric_limits<float>::infinity();
    // At 22050 Hz these samples lie at about 0.05 s and 0.91 s, all within the opening 1.25 s
    // pause, so the call itself is untouched.
    s[1000] = std::numeric_limits<float>::quiet_NaN();
    s[1001] = inf;
    s[20000] = -inf;
    // Written as float because 16-bit PCM cannot hold NaN or infinity.
    const fs::path wav = writeWav("float.wav", s, 22050, 1, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const Outcome r = run(wav.string());
    EXPECT_EQ(r.status, 0);
    // One message with the total for the file, not one per sample, and the status stays 0.
    EXPECT_EQ(r.err, "talu-decode: " + wav.string() + ": 3 samples were NaN or infinite; heard as silence\n");
    EXPECT_NE(r.out.find("pair-call TALU button 05"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace talu::test
