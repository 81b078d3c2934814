// SPDX-License-Identifier: Apache-2.0
#pragma once

// The two ways talu-decode runs: over recordings (each file, or each channel
// of it, a line) and live (each device's channels, as the options choose),
// every line with its own actions. Both return the program's exit status;
// a write that failed throws OutputError.

#include "decoder/Dispatch.h"

#include <optional>
#include <string>
#include <vector>

namespace talu::decoder {

inline constexpr int kExitOk = 0;
inline constexpr int kExitInput = 1;

struct RunOptions {
    bool json = false;
    std::vector<std::string> devices;
    std::optional<int> channel;  // a number from 1 or kAllChannels; none: the default
    double rate = 22050;         // raw input on standard input
    std::vector<std::string> inputs;
};

int runRecordings(const RunOptions& options, Dispatch& dispatch);
// Until SIGINT or SIGTERM, through a sound server that may go and come back.
int runLive(const RunOptions& options, Dispatch& dispatch);

}  // namespace talu::decoder
