// SPDX-License-Identifier: Apache-2.0
// talu-decode: names every call, tone and pilot the console sends, from the
// line live or from recordings; one line (or JSON object) per event.

#include "decoder/DecodeRuns.h"
#include "decoder/DispatchSetup.h"
#include "decoder/EventPrinter.h"
#include "decoder/InputError.h"
#include "decoder/LinePlan.h"
#include "decoder/ProgramOutput.h"
#include "decoder/SourceList.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#ifndef TALU_VERSION
#define TALU_VERSION "0"
#endif

namespace {

using namespace talu::decoder;

constexpr int kExitOutput = 1;
constexpr int kExitUsage = 2;

struct Options {
    bool listDevices = false;
    std::string channelText;  // as given; empty: not given
    RunOptions run;
    DispatchOptions actions;
};

// A sample rate must at least be a number above zero; whether the decoder
// takes it is the input's matter (exit 1, as for a file at that rate).
std::string checkRateOption(const std::string& text)
{
    char* end = nullptr;
    const double rate = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(rate) || rate <= 0)
        return "a sample rate in Hz, a number above 0, not \"" + text + "\"";
    return "";
}

std::string checkChannelOption(const std::string& text)
{
    return parseChannel(text) ? "" : "a channel number from 1 or all, not \"" + text + "\"";
}

// Help and version go through a checked write too: text that never
// arrived must not end as a success.
int printUsageText(const CLI::App& app, const CLI::Error& e)
{
    std::ostringstream text;
    const int status = app.exit(e, text);
    try {
        writeAll(stdout, kStandardOutput, text.str());
    } catch (const OutputError& x) {
        tellError(x.what());
        return kExitOutput;
    }
    return status;
}

// A write that failed ends the run: the events after it would be lost.
int run(const std::function<int()>& mode)
{
    try {
        return mode();
    } catch (const OutputError& e) {
        tellError(e.what());
        return kExitOutput;
    }
}

int runListDevices(const Options& options)
{
    try {
        for (const SourceInfo& s : listSources()) printLine(options.run.json ? sourceJson(s).dump() : sourceLine(s));
    } catch (const InputError& e) {
        tellError(e.what());
        return kExitInput;
    }
    return kExitOk;
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): what escapes is a fault of this program (CLI11 set-up), so it aborts
int main(int argc, char** argv)
{
    Options options;
    CLI::App app{"Names every call, tone and pilot of the TALU console heard live or in recordings.", "talu-decode"};
    app.add_flag("--json", options.run.json, "one JSON object per line instead of text");
    app.add_flag("--list-devices", options.listDevices,
                 "print the sound server's sources (the names --device takes), one a line, and exit");
    app.add_option("--device", options.run.devices,
                   "live: a sound server's source to capture (default: the default source); may be given again "
                   "for more lines")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--channel", options.channelText,
                   "the channel to decode, from 1, or all: each channel a line (default: recordings 1, live the "
                   "source's mono mix)")
        ->check(CLI::Validator(checkChannelOption, "N|all"));
    app.add_option("--rate", options.run.rate, "sample rate of raw input on standard input, Hz (default 22050)")
        ->check(CLI::Validator(checkRateOption, "HZ"));
    CLI::Option* exec =
        app.add_option("--exec", options.actions.exec,
                       "run this command for every event: the event's JSON on its standard input, TALU_* variables "
                       "(split into words like a shell, but no shell runs unless the command names one)");
    app.add_option("--exec-timeout", options.actions.execTimeout,
                   "seconds a command may run before it is stopped, up to a day (default 10)")
        ->check(CLI::Range(0.001, 86400.0));
    app.add_option("--exec-queue", options.actions.execQueue,
                   "events that may wait for the command; past that the oldest are dropped (default 64)")
        ->check(CLI::Range(size_t(1), size_t(1000000)));
    app.add_option("--watch-silence", options.actions.watchSilence,
                   "tell once (a line-silent event) when the line has been silent this many minutes")
        ->check(CLI::Range(0.01, 10080.0));
    app.add_option("--mqtt", options.actions.mqtt,
                   "publish every event to an MQTT broker: mqtt://HOST[:PORT]/PREFIX, topics PREFIX/LINE/KIND");
    app.add_option("--mqtt-credentials", options.actions.mqttCredentials,
                   "file with the broker's user (first line) and password (second line), readable by its owner only");
    app.add_option("--record", options.actions.record,
                   "keep the message after every pair, grid or circular call as a FLAC file in this folder");
    app.add_option("--record-silence", options.actions.recordSilence,
                   "seconds of silence after the call that end a recording (default 3)")
        ->check(CLI::Range(0.1, 3600.0));
    app.add_option("--record-max", options.actions.recordMax, "the longest a recording gets, seconds (default 120)")
        ->check(CLI::Range(1.0, 86400.0));
    app.add_option("inputs", options.run.inputs, "recordings to decode; - reads raw signed 16-bit little-endian mono");
    app.set_version_flag("--version", std::string("talu-decode ") + TALU_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return printUsageText(app, e);
    } catch (const CLI::CallForVersion& e) {
        return printUsageText(app, e);
    } catch (const CLI::ParseError& e) {
        tellError(std::string(e.what()) + " (see --help)");
        return kExitUsage;
    }
    if (const std::string wrong = checkLineOptions(options.run.devices, options.run.inputs); !wrong.empty()) {
        tellError(wrong + " (see --help)");
        return kExitUsage;
    }
    if (!options.channelText.empty()) options.run.channel = parseChannel(options.channelText);
    if (options.listDevices) return run([&] { return runListDevices(options); });
    options.actions.execGiven = exec->count() > 0;
    options.actions.json = options.run.json;
    if (options.run.devices.size() == 1) options.actions.device = options.run.devices.front();
    Dispatch dispatch;
    if (!setUpDispatch(options.actions, dispatch, printLine, tellError)) return kExitUsage;
    return run([&] {
        return options.run.inputs.empty() ? runLive(options.run, dispatch) : runRecordings(options.run, dispatch);
    });
}
