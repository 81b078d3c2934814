// SPDX-License-Identifier: Apache-2.0
// talu-decode --exec as a script meets it: the command gets what --json
// prints, its words are never a shell's, and a bad command is refused at
// the start instead of failing at every event.

#include "decoder/LineFixture.h"
#include "decoder/MonoWav.h"
#include "support/ProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace talu::test {
namespace {

// Gives each test a folder of its own with a recording of two tones, and runs the real talu-decode
// on it. What the program prints is caught in the files out and err in that folder, so a test that
// counts files has to count these too.
class ExecCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("talu-exec-cli-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Two plain tones, two events.
        Signal s = silence(0.5);
        // With the silences around them, the two tones of 1 s make a recording of 3.7 s.
        append(s, sine(1000, 1.0, 0.5));
        append(s, silence(0.6));
        append(s, sine(1700, 1.0, 0.5));
        append(s, silence(0.6));
        wav = dir / "tones.wav";
        writeMonoWav(wav, s);
    }
    void TearDown() override { fs::remove_all(dir); }

    ProgramOutcome run(std::vector<std::string> args)
    {
        // The program's path goes first, as its argument zero.
        args.insert(args.begin(), std::string(TALU_BINARY_DIR) + "/talu-decode");
        return runProgram(args, dir / "out", dir / "err");
    }

    fs::path dir, wav;
};

TEST_F(ExecCliTest, TheCommandReadsWhatJsonPrints)
{
    // The single quotes are for --exec's own splitting: they keep the script one word and leave
    // its variables to sh. The folder after it becomes $0, and >> lets the second event add to the
    // first.
    const ProgramOutcome r = run({"--json", "--exec",
                                  "sh -c 'cat >> \"$0/got\"; echo \"$TALU_KIND\" >> \"$0/kinds\"' " + dir.string(),
                                  wav.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // One line of JSON for each tone.
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    // Every command has run before the program ends, in the order heard.
    EXPECT_EQ(fileContents(dir / "got"), r.out);
    EXPECT_EQ(fileContents(dir / "kinds"), "tone\ntone\n");
}

TEST_F(ExecCliTest, WordsAreNeverAShellsToExpand)
{
    // Names that a shell would split at the space and the semicolon, and in which it would run id.
    const fs::path a = dir / "a b", b = dir / "c;d $(id)";
    // One name is protected by single quotes, the other by backslashes. $(id) needs neither, as
    // nothing expands it.
    const ProgramOutcome r = run(
        {"--exec", "touch '" + a.string() + "' " + dir.string() + "/c\\;d\\ $(id)", wav.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    // Five are the two touched files and the three of the fixture. touch runs once for each tone,
    // but the second run finds the same names.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 5)  // tones.wav, out, err
        << "nothing but the two files named";
}

TEST_F(ExecCliTest, AFailingCommandIsToldAndChangesNothingElse)
{
    // The same run without --exec, as the measure for the output.
    const ProgramOutcome plain = run({wav.string()});
    const ProgramOutcome r = run({"--exec", "false", wav.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, plain.out);
    // Two tones, so the command fails twice and each failure takes one line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_TRUE(r.err.starts_with("talu-decode: --exec: false exited with status 1 (tone in " + wav.string() + " at "))
        << r.err;
}

TEST_F(ExecCliTest, ABadCommandIsRefusedAtTheStart)
{
    struct Case {
        std::vector<std::string> args;
        const char* told;
    };
    const Case cases[] = {
        {{"--exec", ""}, "--exec: the command is empty"},
        {{"--exec", "say 'unclosed"}, "--exec: the command has an unclosed '"},
        {{"--exec", "no-such-program-talu --now"}, "--exec: no program no-such-program-talu to run"},
        {{"--exec", "true", "--exec-timeout", "0"}, "--exec-timeout"},
        {{"--exec", "true", "--exec-queue", "0"}, "--exec-queue"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The recording is valid, so the refusal can only come from the options under test.
        args.push_back(wav.string());
        const ProgramOutcome r = run(args);
        // Status 2 with nothing printed: the refusal comes before any event is told.
        EXPECT_EQ(r.status, 2) << c.told;
        EXPECT_EQ(r.out, "") << c.told;
        EXPECT_TRUE(r.err.starts_with("talu-decode: ")) << r.err;
        // For the two numeric options only the option's name is required, not the wording of the
        // message.
        EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace talu::test
