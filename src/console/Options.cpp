// SPDX-License-Identifier: Apache-2.0
#include "console/Options.h"

#include "console/KeyMap.h"
#include "console/StartChecks.h"

#include <algorithm>

namespace talu::console {

namespace {

// Turns the command line into a set of options or a one-line complaint for the user. A table pairs
// each option's name with a function that checks its value and stores it. parseOptions walks the
// arguments, hands each value to its function and stops at the first complaint. Arguments that
// match no option are collected and judged together at the end.
constexpr const char* kSeeHelp = " (see talu --help)\n";

// A day is far past any sensible limit, and keeps the timer's milliseconds
// well inside an int.
constexpr long long kLongestLimitSeconds = 24 * 60 * 60;

std::string complaint(const std::string& text)
{
    return "talu: " + text + kSeeHelp;
}

std::optional<std::string> readPushToTalkKey(const QString& value, ConsoleOptions& options)
{
    options.pushToTalkKey = pushToTalkKey(value.toStdString());
    if (options.pushToTalkKey) return std::nullopt;
    return complaint("--ptt-key: '" + value.toStdString() + "' is no key name, or names a key the window already uses");
}

std::optional<std::string> readTransmitLimit(const QString& value, ConsoleOptions& options)
{
    bool ok = false;
    const long long seconds = value.toLongLong(&ok);
    // Digits only: toLongLong would take "+5" and " 5" too.
    const bool digits = !value.isEmpty()
                        && std::all_of(value.begin(), value.end(), [](QChar c) { return c.isDigit(); });
    // 0 is accepted. "-5" fails for its sign, "86401" for the limit, and a number too long for a
    // long long through ok.
    if (!ok || !digits || seconds > kLongestLimitSeconds)
        return complaint("--transmit-limit: '" + value.toStdString() + "' is not a whole number of seconds from 0 to "
                         + std::to_string(kLongestLimitSeconds));
    options.transmitLimit = std::chrono::seconds(seconds);
    return std::nullopt;
}

// read returns nothing on success and the complaint on failure, so a filled result means the value
// was refused.
struct Option {
    const char* name;
    std::optional<std::string> (*read)(const QString& value, ConsoleOptions& options);
};

constexpr Option kOptions[] = {
    {"--ptt-key", readPushToTalkKey},
    {"--transmit-limit", readTransmitLimit},
};

}  // namespace

std::variant<ConsoleOptions, std::string> parseOptions(const QStringList& arguments)
{
    ConsoleOptions options;
    // The program's name keeps place 0, as in the full list; value(0) gives an empty string if
    // there are no arguments.
    QStringList unknown{arguments.value(0)};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        const Option* option = nullptr;
        std::optional<QString> value;
        for (const Option& o : kOptions) {
            const QString name = QString::fromLatin1(o.name);
            if (arg == name) {
                option = &o;
                // Takes the next argument whatever it looks like, even one that starts with
                // dashes, and moves i on so that it is not read as an option itself.
                if (i + 1 < arguments.size()) value = arguments.at(++i);
            } else if (arg.startsWith(name + u'=')) {
                option = &o;
                // "--transmit-limit=" yields an empty value, not a missing one, so the option's
                // own function turns it down.
                value = arg.mid(name.size() + 1);
            }
        }
        if (!option) {
            unknown << arg;
            continue;
        }
        if (!value) return complaint(std::string(option->name) + " needs a value");
        if (auto bad = option->read(*value, options)) return *bad;
    }
    if (auto bad = unknownArgument(unknown)) return *bad;
    return options;
}

}  // namespace talu::console
