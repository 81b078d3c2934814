// SPDX-License-Identifier: Apache-2.0
#include "platform/audio/DeviceName.h"

#include <gtest/gtest.h>

#include <string>

namespace talu::test {
namespace {

using talu::platform::audio::isDefaultDevice;

// Checks that a device name counts as the default only when the whole string spells it, whatever
// the letter case.
TEST(DeviceName, OnlyDefaultInAnyCaseNamesTheDefaultDevice)
{
    const struct {
        // A std::string can carry an embedded null; as a C string the nine-character row would
        // read as plain default.
        std::string name;
        bool isDefault;
    } cases[] = {
        {"default", true},
        {"DEFAULT", true},
        {"dEfAuLt", true},
        {"", false},
        {"defaul", false},
        {"defaults", false},
        {"default ", false},
        {" default", false},
        {std::string("default\0x", 9), false},
        {"USB Microphone", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isDefaultDevice(c.name), c.isDefault) << '"' << c.name << '"';
}

}  // namespace
}  // namespace talu::test
