// SPDX-License-Identifier: Apache-2.0
#pragma once

// talu-decode live as a service: a sound server that goes away (a crash, a
// restart, a user session that logs out and in) is waited for and captured
// from again, instead of ending the run.

#include "decoder/LiveInput.h"

#include <functional>
#include <string>
#include <vector>

namespace talu::decoder {

struct ServiceHooks {
    // Before each run: the devices to capture and the handlers they report
    // through (what these refer to is kept by the caller until after end()).
    std::function<std::vector<LiveDevice>()> begin;
    // After each run, once all its events are reported.
    std::function<void()> end;
    // One line for standard error (without the program's name).
    std::function<void(const std::string&)> tell;
};

inline constexpr const char* kServerGoneWords = "the sound server went away";

// Decodes the devices begin() gives until SIGINT or SIGTERM (blocked
// beforehand, as for decodeLive). When the server goes away it says so
// once, looks for it again every second, and when it is back tells the
// stretch missed as a loss notice and captures from every device again.
// Throws InputError when the first run cannot start (no server at all, a
// device it does not have), as decodeLive does.
void serveLive(const ServiceHooks& hooks);

}  // namespace talu::decoder
