// SPDX-License-Identifier: Apache-2.0
// talu-decode: names every call, tone and pilot the console sends, from the
// line live or from recordings; one line (or JSON object) per event.

#include "decoder/DispatchSetup.h"
#include "decoder/EventFormat.h"
#include "decoder/EventPrinter.h"
#include "decoder/FileInput.h"
#include "decoder/InputError.h"
#include "decoder/LiveInput.h"
#include "decoder/LiveService.h"
#include "decoder/NameText.h"
#include "decoder/SourceList.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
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

constexpr int kExitOk = 0;
constexpr int kExitInput = 1;
constexpr int kExitOutput = 1;
constexpr int kExitUsage = 2;

struct Options {
    bool json = false;
    bool listDevices = false;
    std::string device;
    int channel = 1;
    double rate = 22050;
    std::vector<std::string> inputs;
    DispatchOptions actions;
};

void error(const std::string& message)
{
    // A file name in the message must not break it into several lines.
    std::fprintf(stderr, "talu-decode: %s\n", oneLine(message).c_str());
}

constexpr const char* kStandardOutput = "standard output";

EventPrinter stdoutPrinter(const Options& options)
{
    return EventPrinter(stdout, kStandardOutput, {options.json, options.inputs.size() > 1});
}

Decoder::Emit printer(EventPrinter& out, const EventOrigin& origin)
{
    return [&out, &origin](const Event& e) { out.print(e, origin); };
}

// The lines the actions add (a recording closed, a silent line), checked as
// every other line.
void printLine(const std::string& line)
{
    writeAll(stdout, kStandardOutput, line + "\n");
}

void warnNonFinite(const std::string& input, uint64_t count)
{
    if (count == 0) return;
    error(input + ": " + std::to_string(count) + (count == 1 ? " sample was" : " samples were")
          + " NaN or infinite; heard as silence");
}

int runRecordings(const Options& options, Dispatch& dispatch)
{
    EventPrinter out = stdoutPrinter(options);
    int status = kExitOk;
    for (const std::string& input : options.inputs) {
        EventOrigin origin;
        origin.file = input;
        try {
            const Decoder::Emit emit = dispatch.around(printer(out, origin), origin);
            if (input == "-")
                decodeRaw(stdin, "-", options.rate, emit, dispatch.tap());
            else
                warnNonFinite(input, decodeSoundFile(input, options.channel, emit, dispatch.tap()).nonFiniteSamples);
        } catch (const InputError& e) {
            error(e.what());
            status = kExitInput;
        }
        dispatch.endInput();
    }
    return status;
}

int runLive(const Options& options, Dispatch& dispatch)
{
    // Blocked before the sound server's threads start, so that they inherit
    // the mask and only the capture loop takes these signals.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    EventOrigin origin;
    origin.live = true;
    EventPrinter out = stdoutPrinter(options);
    LiveHandlers handlers;
    handlers.started = [&origin, &out](std::chrono::system_clock::time_point t) {
        origin.startTime = t;
        out.started(t);
    };
    // A later, truer anchor moves the origin only; the date line was told.
    handlers.anchored = [&origin](std::chrono::system_clock::time_point t) { origin.startTime = t; };
    // On standard error in either output form: standard output stays events only.
    handlers.lost = [&origin](const LineLoss& loss) { error(lossNotice(loss, origin.startTime)); };
    ServiceHooks hooks;
    // Each run (a server that came back starts one) has its own start time.
    hooks.begin = [&]() -> const LiveHandlers& {
        origin.startTime = std::chrono::system_clock::now();
        handlers.emit = dispatch.around(printer(out, origin), origin);
        handlers.heard = dispatch.tap();
        return handlers;
    };
    hooks.end = [&dispatch] { dispatch.endInput(); };
    hooks.tell = error;
    try {
        serveLive(options.device, hooks);
    } catch (const InputError& e) {
        error(e.what());
        return kExitInput;
    }
    return kExitOk;
}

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
    char* end = nullptr;
    errno = 0;
    const long channel = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || channel < 1 || channel > INT32_MAX)
        return "a channel number from 1, not \"" + text + "\"";
    return "";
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
        error(x.what());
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
        error(e.what());
        return kExitOutput;
    }
}

int runListDevices(const Options& options)
{
    try {
        for (const SourceInfo& s : listSources()) printLine(options.json ? sourceJson(s).dump() : sourceLine(s));
    } catch (const InputError& e) {
        error(e.what());
        return kExitInput;
    }
    return kExitOk;
}

// The actions the options ask for; false (with the reason told) when one
// cannot be set up.
}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): what escapes is a fault of this program (CLI11 set-up), so it aborts
int main(int argc, char** argv)
{
    Options options;
    CLI::App app{"Names every call, tone and pilot of the TALU console heard live or in recordings.", "talu-decode"};
    app.add_flag("--json", options.json, "one JSON object per line instead of text");
    app.add_flag("--list-devices", options.listDevices,
                 "print the sound server's sources (the names --device takes), one a line, and exit");
    app.add_option("--device", options.device,
                   "live: the sound server's source to capture (default: the default source)");
    app.add_option("--channel", options.channel, "recordings: the channel to decode, from 1 (default 1)")
        ->check(CLI::Validator(checkChannelOption, "N"));
    app.add_option("--rate", options.rate, "sample rate of raw input on standard input, Hz (default 22050)")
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
    app.add_option("inputs", options.inputs, "recordings to decode; - reads raw signed 16-bit little-endian mono");
    app.set_version_flag("--version", std::string("talu-decode ") + TALU_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return printUsageText(app, e);
    } catch (const CLI::CallForVersion& e) {
        return printUsageText(app, e);
    } catch (const CLI::ParseError& e) {
        error(std::string(e.what()) + " (see --help)");
        return kExitUsage;
    }
    if (!options.inputs.empty() && !options.device.empty()) {
        error("--device is for live capture, not for recordings (see --help)");
        return kExitUsage;
    }
    if (options.listDevices) return run([&] { return runListDevices(options); });
    options.actions.execGiven = exec->count() > 0;
    options.actions.json = options.json;
    options.actions.device = options.device;
    Dispatch dispatch;
    if (!setUpDispatch(options.actions, dispatch, printLine, error)) return kExitUsage;
    return run([&] { return options.inputs.empty() ? runLive(options, dispatch) : runRecordings(options, dispatch); });
}
