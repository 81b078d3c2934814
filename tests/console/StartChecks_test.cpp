// SPDX-License-Identifier: Apache-2.0
#include "console/StartChecks.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

using namespace talu::console;

namespace talu::test {
namespace {

// The environment the checks read, one case at a time.
std::map<std::string, std::string> g_env;

// Keeps unset and empty apart: a name missing from g_env gives null, one stored as "" gives a
// pointer to an empty string. The pointer is into the map's own string, so it is good only until
// g_env changes.
const char* fakeGetenv(const char* name)
{
    const auto it = g_env.find(name);
    return it == g_env.end() ? nullptr : it->second.c_str();
}

struct DisplayCase {
    const char* what;
    std::vector<const char*> argv;
    std::map<std::string, std::string> env;
    bool refused;
};

TEST(StartChecks, NoDisplayIsRefusedUnlessAPlatformIsChosen)
{
    const DisplayCase cases[] = {
        {"nothing at all", {"talu"}, {}, true},
        {"both empty", {"talu"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, true},
        {"X11", {"talu"}, {{"DISPLAY", ":0"}}, false},
        {"Wayland", {"talu"}, {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {"QT_QPA_PLATFORM", {"talu"}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
        {"empty QT_QPA_PLATFORM", {"talu"}, {{"QT_QPA_PLATFORM", ""}}, true},
        {"-platform NAME", {"talu", "-platform", "offscreen"}, {}, false},
        {"--platform NAME", {"talu", "--platform", "offscreen"}, {}, false},
        {"-platform without a name", {"talu", "-platform"}, {}, true},
        {"a platform's name alone", {"talu", "offscreen"}, {}, true},
    };
    for (const auto& c : cases) {
        // Replaces the whole map, so no variable of the previous row carries over.
        g_env = c.env;
        // The vector has no null after its last argument, unlike main's argv, so the count is the
        // only bound: for "-platform without a name" it is 2 and argv[2] must not be read.
        const auto reason = missingDisplay(int(c.argv.size()), c.argv.data(), fakeGetenv);
        EXPECT_EQ(reason.has_value(), c.refused) << c.what;
        if (reason) {
            EXPECT_EQ(*reason, "talu: no display: DISPLAY and WAYLAND_DISPLAY are not set\n") << c.what;
        }
    }
    g_env.clear();
}

struct InfoCase {
    std::vector<const char*> argv;
    std::string expectedStart;  // empty: nothing to print, the console starts
};

TEST(StartChecks, HelpAndVersionAnywhereOnTheCommandLine)
{
    const InfoCase cases[] = {
        {{"talu"}, ""},
        {{"talu", "--help"}, "Usage: talu"},
        {{"talu", "-h"}, "Usage: talu"},
        {{"talu", "-style", "Fusion", "--version"}, "talu "},
        {{"talu", "--version", "--help"}, "Usage: talu"},
        {{"talu", "-help"}, ""},
        {{"talu", "--versions"}, ""},
    };
    for (const auto& c : cases) {
        const auto text = informationRequested(int(c.argv.size()), c.argv.data());
        // Only a label for failures: the "-style Fusion --version" row shows up as "-style".
        const std::string joined = c.argv.size() > 1 ? c.argv[1] : "(none)";
        if (c.expectedStart.empty()) {
            EXPECT_FALSE(text) << joined;
            continue;
        }
        // Ends the whole test when there is no text, because the lines below dereference it.
        ASSERT_TRUE(text) << joined;
        // Compares just the beginning; substr stops at the end of a shorter text, which then fails
        // the comparison instead of throwing.
        EXPECT_EQ(text->substr(0, c.expectedStart.size()), c.expectedStart) << joined;
        EXPECT_EQ(text->back(), '\n');
    }
    // regex_match has to cover the entire string, so "talu 1.2\n" or anything after the newline
    // fails.
    EXPECT_TRUE(std::regex_match(versionText(), std::regex("talu [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << versionText();
}

TEST(StartChecks, WhatQtLeavesIsOneLineNamingTheFirstArgument)
{
    EXPECT_FALSE(unknownArgument({"talu"}));
    // Not even the program name may be assumed present.
    EXPECT_FALSE(unknownArgument({}));
    EXPECT_EQ(unknownArgument({"talu", "--bogus", "x"}), "talu: unknown argument '--bogus' (see talu --help)\n");
}

}  // namespace
}  // namespace talu::test
