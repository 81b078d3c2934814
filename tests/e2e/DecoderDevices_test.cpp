// SPDX-License-Identifier: Apache-2.0
// talu-decode --list-devices against a private sound server: every source
// with the name --device takes, its channels and rate; no server is an
// input error.

#include "support/ProgramRun.h"
#include "support/PulseDaemon.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace talu::test {
namespace {

// Lists one server's sources twice, as tab-separated text and as one JSON object a line, and holds
// the two listings against each other before the server is killed and the listing tried a third
// time. The steps share one daemon and one pair of output files, so they must run in this order.
// The helper here cuts output at newlines: a final newline adds no empty entry and empty output
// gives no lines, so its sizes count sources.
std::vector<std::string> lines(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(DecoderDevicesTest, ListsTheServersSourcesAndFailsWithoutOne)
{
    // The process id keeps test processes running at the same time out of each other's output
    // files.
    const fs::path dir = fs::temp_directory_path() / ("talu-devices-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string decoder = std::string(TALU_BINARY_DIR) + "/talu-decode";
    {
        PulseDaemon daemon;
        ASSERT_TRUE(daemon.start()) << daemon.lastError();
        // Eight channels at 24000 Hz differ from the 1 channel at 22050 Hz expected of
        // line.monitor, so a listing that gave every source the same format would fail.
        ASSERT_EQ(daemon.pactl({"load-module", "module-null-sink", "sink_name=eight", "channels=8", "rate=24000"}), 0);

        const ProgramOutcome text = runProgram({decoder, "--list-devices"}, dir / "out", dir / "err");
        ASSERT_EQ(text.status, 0) << text.err;
        const std::vector<std::string> found = lines(text.out);
        // The description is the server's own (PulseAudio and PipeWire word it differently).
        EXPECT_NE(std::find_if(found.begin(), found.end(),
                               [](const std::string& l) {
                                   return l.starts_with("line.monitor\t1 ch, 22050 Hz, monitor\t");
                               }),
                  found.end())
            << text.out;
        const auto eight = std::find_if(found.begin(), found.end(),
                                        [](const std::string& l) { return l.starts_with("eight.monitor\t"); });
        // Must stop the test here: the next line dereferences the iterator.
        ASSERT_NE(eight, found.end()) << text.out;
        EXPECT_TRUE(eight->starts_with("eight.monitor\t8 ch, 24000 Hz, monitor\t")) << *eight;

        const ProgramOutcome json = runProgram({decoder, "--list-devices", "--json"}, dir / "out", dir / "err");
        ASSERT_EQ(json.status, 0) << json.err;
        std::vector<std::string> names;
        for (const std::string& l : lines(json.out)) {
            // A line that is not JSON makes parse throw, which fails the test.
            const auto j = nlohmann::json::parse(l);
            names.push_back(j["name"]);
            if (j["name"] == "eight.monitor") {
                EXPECT_EQ(j["channels"], 8);
                EXPECT_EQ(j["rate_hz"], 24000);
                EXPECT_EQ(j["monitor"], true);
            }
        }
        // Both forms must list equally many sources.
        EXPECT_EQ(names.size(), found.size());
        EXPECT_NE(std::find(names.begin(), names.end(), "eight.monitor"), names.end());
        daemon.kill();

        const ProgramOutcome none = runProgram({decoder, "--list-devices"}, dir / "out", dir / "err");
        EXPECT_EQ(none.status, 1);
        // The error goes to standard error alone, leaving standard output empty.
        EXPECT_EQ(none.out, "");
        EXPECT_EQ(none.err, "talu-decode: no sound server to list the sources of\n");
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace talu::test
