// SPDX-License-Identifier: Apache-2.0
#pragma once

// The actions as the command line asks for them, checked and set up before
// any input is read: a command that cannot be split or found, a URL the
// client cannot use, an account file others can read, a folder that cannot
// be written are refused here, not at the first event.

#include "decoder/Dispatch.h"

#include <cstddef>
#include <functional>
#include <string>

namespace talu::decoder {

struct DispatchOptions {
    bool json = false;   // the program's own events as JSON, like the others
    std::string device;  // live: the line's name in topics
    std::string exec;
    bool execGiven = false;  // even as "", which is refused
    double execTimeout = 10;
    size_t execQueue = 64;  // events waiting for the command
    std::string mqtt;
    std::string mqttCredentials;
    std::string record;
    double recordSilence = 3;
    double recordMax = 120;
    double watchSilence = 0;  // minutes; 0: not watched
};

// False, with the reason told through `error` (one line, without the
// program's name), when an action cannot be set up. `print` writes one line
// of output.
bool setUpDispatch(const DispatchOptions& options, Dispatch& dispatch,
                   const std::function<void(const std::string&)>& print,
                   const std::function<void(const std::string&)>& error);

}  // namespace talu::decoder
