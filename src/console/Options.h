// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QStringList>

#include <chrono>
#include <optional>
#include <string>
#include <variant>

namespace talu::console {

// The console's own options.
struct ConsoleOptions {
    // --ptt-key NAME: a second push-to-talk key (a foot switch's), as a Qt key.
    std::optional<int> pushToTalkKey;
    // --transmit-limit SECONDS: 0 keys as long as held or latched.
    std::chrono::seconds transmitLimit{0};
};

// Reads the options from what Qt left of the command line (the program
// name first, as QCoreApplication::arguments() gives them), each as
// "--name VALUE" or "--name=VALUE". A bad value, a missing one or an
// argument the console does not know gives the one-line complaint to
// print before exiting with kExitBadUsage.
std::variant<ConsoleOptions, std::string> parseOptions(const QStringList& arguments);

}  // namespace talu::console
