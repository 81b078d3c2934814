// SPDX-License-Identifier: Apache-2.0
#pragma once

// --list-devices: the sources of the sound server, as --device names them.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace talu::decoder {

struct SourceInfo {
    std::string name;         // what --device takes
    std::string description;  // what the mixer shows
    int channels = 0;
    int rateHz = 0;
    bool monitor = false;      // the monitor of an output
    bool isDefault = false;    // the server's default source
    std::string channelMap{};  // its channels' positions, "front-left,front-right"
};

// The sources of the server PulseBackend reaches, in the server's order.
// Throws InputError when there is no server or it does not answer.
std::vector<SourceInfo> listSources();

// The error for a source the server does not have.
std::string missingSourceText(const std::string& name);

// "NAME\t2 ch, 48000 Hz\tDESCRIPTION" (", monitor" after Hz for a monitor).
std::string sourceLine(const SourceInfo& s);
nlohmann::ordered_json sourceJson(const SourceInfo& s);

}  // namespace talu::decoder
