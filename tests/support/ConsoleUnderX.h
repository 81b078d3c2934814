// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "support/PulseChild.h"
#include "support/PulseDaemon.h"
#include "support/XSession.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace talu::test {

// The built console in its own process, as a user starts it: on a private
// X server (no window manager) and a private sound server. start() brings
// up both, starts the program and waits for its window.
//
// TALU_PROGRAM names another build of the console (an installed package,
// say); by default it is the one beside the tests. Not thread-safe.
class ConsoleUnderX {
public:
    explicit ConsoleUnderX(std::string screen = XSession::kDefaultScreen) : m_x(std::move(screen)) {}

    // Empty on success; otherwise what failed, with the program's output.
    // `extraEnv` entries ("NAME=value") are added to the program's
    // environment, in place of any of the same name.
    std::string start(const std::vector<std::string>& extraEnv = {},
                      std::chrono::milliseconds windowTimeout = std::chrono::seconds(20));

    XSession& x() { return m_x; }
    PulseDaemon& daemon() { return m_daemon; }
    PulseChild& program() { return m_program; }
    XSession::WindowId window() const { return m_window.value_or(0); }

    // What the program wrote on standard output and standard error.
    std::string log() const;

    static std::string programPath();

    // What a console started on `x` and talking to `daemon` runs with: the
    // daemon's settings, the X display through the xcb platform, and a
    // UTF-8 locale for its captions.
    static std::vector<std::string> environment(const PulseDaemon& daemon, const XSession& x);

    // The sanitizers' settings of this process, for a child console; its
    // leak suppressions file is written into `folder`.
    static std::vector<std::string> sanitizerEnvironment(const std::string& folder);

private:
    XSession m_x;
    PulseDaemon m_daemon;
    PulseChild m_program;
    std::optional<XSession::WindowId> m_window;
};

}  // namespace talu::test
