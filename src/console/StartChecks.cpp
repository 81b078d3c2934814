// SPDX-License-Identifier: Apache-2.0
#include "console/StartChecks.h"

#include "console/KeyMap.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace talu::console {

namespace {

// Answers the questions of the program's start from the command line and the environment. Each
// check returns an optional text: none lets the start go on, and a text is for the caller to print
// before it exits. The guard object works differently, because it ends the process itself: while
// it lives, exitOnFatal() is Qt's message handler, and the handler it displaced waits in
// g_previousHandler until the destructor puts it back.
bool isSet(const char* value)
{
    return value && *value;
}

// Qt reads its options with one or two leading dashes.
std::string_view withoutDoubleDash(std::string_view arg)
{
    // "--platform" becomes "-platform", so one comparison covers both spellings. A bare "--" is
    // left as it is.
    if (arg.size() > 2 && arg.substr(0, 2) == "--") arg.remove_prefix(1);
    return arg;
}

bool platformChosenOnCommandLine(int argc, const char* const* argv)
{
    // Starts after the program name. A "-platform" in last place has no value and so chooses
    // nothing.
    for (int i = 1; i < argc; ++i)
        if (withoutDoubleDash(argv[i]) == "-platform" && i + 1 < argc) return true;
    return false;
}

// A Qt message handler is a plain function with no room for state, hence the global. It has one
// slot, so only one QtFatalAsExit may be alive at a time: a second would store exitOnFatal() here,
// which would then call itself for every ordinary message.
QtMessageHandler g_previousHandler = nullptr;

void exitOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (g_previousHandler)
            g_previousHandler(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
        return;
    }
    // Qt's fatal texts can run over several lines; only the first is shown.
    const QString firstLine = message.section(u'\n', 0, 0).trimmed();
    std::fprintf(stderr, "talu: %s\n", firstLine.toLocal8Bit().constData());
    // _Exit() need not flush the streams, so that is done first. It also skips exit handlers and
    // static destructors, and since this function does not return, Qt never gets to its abort.
    std::fflush(stderr);
    std::_Exit(kExitNoDisplay);
}

}  // namespace

std::optional<std::string> informationRequested(int argc, const char* const* argv)
{
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") return helpText();
        // Only remembered, so that a later "--help" can still win: "--version --help" gives the
        // help.
        if (arg == "--version") version = true;
    }
    if (version) return versionText();
    return std::nullopt;
}

std::string helpText()
{
    return "Usage: talu [--ptt-key NAME] [--transmit-limit SECONDS] [Qt options]\n"
           "       talu --help | --version\n"
           "\n"
           "TALU, the tone calling console: one window that sends two-tone selective\n"
           "calls, role and clearing tones and a 3300 Hz pilot, and shows the line\n"
           "input on two scopes and a frequency readout.\n"
           "\n"
           "  -h, --help                 show this help and exit\n"
           "  --version                  show the version and exit\n"
           "  --ptt-key NAME             a second push-to-talk key besides Space, by its Qt\n"
           "                             key name (F13, Pause, ScrollLock, ...): the key a\n"
           "                             foot switch sends; not a key of the table below\n"
           "  --transmit-limit SECONDS   take keying back, as \"ПРМ\" does, once it has\n"
           "                             lasted SECONDS (0, the default: no limit)\n"
           "\n"
           "Keys (digits of the row or the keypad, with any keyboard layout; each key does\n"
           "what a click on its button does, and nothing where that click does nothing):\n"
           + keyHelpText()
           + "\n"
             "Qt's own options work as in every Qt program, for example\n"
             "-platform NAME, -style NAME or -display :N.\n"
             "\n"
             "Needs a desktop session (DISPLAY or WAYLAND_DISPLAY) and a running\n"
             "PulseAudio or PipeWire sound server. SIGTERM, SIGINT (Ctrl+C) and SIGHUP\n"
             "close the window as its close box does. See man talu.\n";
}

std::string versionText()
{
    // TALU_VERSION must be defined as a string literal, since the three parts are joined at
    // compile time.
    return "talu " TALU_VERSION "\n";
}

std::optional<std::string> missingDisplay(int argc, const char* const* argv, const char* (*getenv)(const char*))
{
    // A platform chosen by hand may need no display at all, so it settles the matter before the
    // display variables are read. A variable set to an empty text counts as not set.
    if (platformChosenOnCommandLine(argc, argv) || isSet(getenv("QT_QPA_PLATFORM"))) return std::nullopt;
    if (isSet(getenv("DISPLAY")) || isSet(getenv("WAYLAND_DISPLAY"))) return std::nullopt;
    return "talu: no display: DISPLAY and WAYLAND_DISPLAY are not set\n";
}

std::optional<std::string> unknownArgument(const QStringList& arguments)
{
    // Nothing but the program name is left, or not even that.
    if (arguments.size() < 2) return std::nullopt;
    return "talu: unknown argument '" + arguments.at(1).toStdString() + "' (see talu --help)\n";
}

QtFatalAsExit::QtFatalAsExit()
{
    g_previousHandler = qInstallMessageHandler(exitOnFatal);
}

QtFatalAsExit::~QtFatalAsExit()
{
    // The old handler goes back before the pointer is cleared, so exitOnFatal() is no longer
    // installed once the pointer is null.
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
}

}  // namespace talu::console
