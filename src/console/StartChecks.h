// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QStringList>

#include <optional>
#include <string>

namespace talu::console {

// What the program entry settles before and after the application object
// exists: the informational options, whether there is a display at all, and
// what is left of the command line once Qt has taken its own options.

// Exit statuses of a start that never shows the window.
constexpr int kExitNoDisplay = 1;
constexpr int kExitBadUsage = 2;

// "--help" / "-h" or "--version" anywhere on the command line: the text to
// print on standard output before exiting with status 0 (help wins over
// version). Looked for before Qt starts, so both work without a display.
std::optional<std::string> informationRequested(int argc, const char* const* argv);

std::string helpText();
std::string versionText();

// Qt aborts when it finds no window system. When neither the command line
// (-platform NAME) nor QT_QPA_PLATFORM chooses a platform and neither
// DISPLAY nor WAYLAND_DISPLAY names a display, the one-line reason (with
// the program's name and a line feed); otherwise nothing. `getenv` reads
// the environment (std::getenv in the program).
std::optional<std::string> missingDisplay(int argc, const char* const* argv, const char* (*getenv)(const char*));

// The arguments Qt left over (the program name first, as
// QCoreApplication::arguments() gives them): a one-line complaint about the
// first one, or nothing when there is none.
std::optional<std::string> unknownArgument(const QStringList& arguments);

// While alive, a fatal message of Qt (as when the chosen platform plugin
// cannot start) ends the program with one line on standard error and status
// 1 instead of an abort; other messages go where they went before. Meant
// for the construction of the application object; UI thread only.
class QtFatalAsExit {
public:
    QtFatalAsExit();
    ~QtFatalAsExit();
    QtFatalAsExit(const QtFatalAsExit&) = delete;
    QtFatalAsExit& operator=(const QtFatalAsExit&) = delete;
};

}  // namespace talu::console
