// SPDX-License-Identifier: Apache-2.0
#pragma once

// The lines of a live run, from --device and --channel: which sources are
// captured, with how many channels, and which of them are decoded.

#include "decoder/SourceList.h"

#include <optional>
#include <string>
#include <vector>

namespace talu::decoder {

// --channel: a number from 1, or 0 (kAllChannels) for "all"; nullopt for
// text that is neither.
std::optional<int> parseChannel(const std::string& text);

// The usage error in the devices and inputs named, or "" when there is none.
std::string checkLineOptions(const std::vector<std::string>& devices, const std::vector<std::string>& inputs);

// One source's capture.
struct DevicePlan {
    std::string source;        // empty: the default source
    int channels = 1;          // captured; 1 without --channel: the source's mono mix
    std::string channelMap;    // with --channel: the source's own (SourceInfo::channelMap)
    std::vector<int> decoded;  // channels decoded, from 1; {0}: the mono mix
};

// Without a channel (nullopt) every device is its mono mix; with one, each
// source's own channel count is taken from `sources`, the server's list,
// which is needed unless no device and no channel are named. Throws
// InputError for a source the list does not have or a channel beyond a
// source's.
std::vector<DevicePlan> planDevices(const std::vector<std::string>& devices, std::optional<int> channel,
                                    const std::vector<SourceInfo>& sources);

}  // namespace talu::decoder
