// SPDX-License-Identifier: Apache-2.0
// What the desktop's mixer shows of the running console: with capture on, a
// call playing and the pilot on, the private daemon lists one stream per
// job, each named for the mixer and carrying the application's name and
// icon, with a media role that corks no other audio and ties no volume to
// system sounds.

#include "support/PulseWindowFixture.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace talu::test {
namespace {

using namespace std::chrono_literals;

// One entry of `pactl list sink-inputs` or `pactl list source-outputs`.
struct ListedStream {
    std::map<std::string, std::string> properties;  // "media.name" -> "Tone output"
    std::string corked;                             // "yes" / "no"
};

// Entries begin at an unindented line ("Sink Input #12"); their fields are
// indented once ("\tCorked: no"), their properties twice
// ("\t\tmedia.name = \"Tone output\"").
std::vector<ListedStream> parseList(const std::string& text)
{
    std::vector<ListedStream> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '\t') {
            out.emplace_back();
            continue;
        }
        if (out.empty()) continue;
        if (line.rfind("\t\t", 0) == 0) {
            const auto eq = line.find(" = \"");
            if (eq == std::string::npos || line.back() != '"') continue;
            out.back().properties[line.substr(2, eq - 2)] = line.substr(eq + 4, line.size() - eq - 5);
        } else if (line.rfind("\tCorked: ", 0) == 0) {
            out.back().corked = line.substr(9);
        }
    }
    return out;
}

struct Expected {
    const char* list;  // pactl list ...
    const char* mediaName;
};

const Expected kStreams[] = {
    {"sink-inputs", "Tone output"},
    {"sink-inputs", "Pilot tone"},
    {"source-outputs", "Line monitor"},
};

using MixerNamesTest = PulseWindowFixture;

TEST_F(MixerNamesTest, everyStreamOfTheRunningConsoleIsNamedForTheMixer)
{
    ASSERT_TRUE(pumpUntil([&] { return readout() != "00000"; }, 6s)) << "capture never delivered";
    click(form->FreeButton33);  // a 20 s role tone
    click(form->FreeButton40);  // the pilot
    ASSERT_TRUE(pumpUntil([&] { return form->ALAudioOut1->isStarted(); }, 3s)) << "the pilot never started";

    for (const Expected& e : kStreams) {
        SCOPED_TRACE(std::string(e.list) + ": " + e.mediaName);
        const std::string text = daemon.pactlOutput({"list", e.list});
        ASSERT_FALSE(text.empty()) << "pactl list " << e.list << " failed";
        std::vector<ListedStream> found;
        for (const auto& s : parseList(text))
            if (s.properties.count("media.name") && s.properties.at("media.name") == e.mediaName) found.push_back(s);
        ASSERT_EQ(found.size(), 1u) << text;
        auto& p = found.front().properties;
        EXPECT_EQ(p["application.name"], "TALU");
        EXPECT_EQ(p["application.icon_name"], "talu");
        // Never "phone" (the server would cork the user's other audio) nor
        // "event" (its volume would follow the system sounds).
        EXPECT_EQ(p["media.role"], "production");
        EXPECT_EQ(found.front().corked, "no") << "the stream is not running";
    }
}

}  // namespace
}  // namespace talu::test
