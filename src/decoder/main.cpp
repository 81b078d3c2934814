// SPDX-License-Identifier: Apache-2.0
// talu-decode: names every call, tone and pilot the console sends, from the
// line live or from recordings; one line (or JSON object) per event.

#include "decoder/DispatchSetup.h"
#include "decoder/EventFormat.h"
#include "decoder/FileInput.h"
#include "decoder/InputError.h"
#include "decoder/LiveInput.h"
#include "decoder/LiveService.h"
#include "decoder/SourceList.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#ifndef TALU_VERSION
#define TALU_VERSION "0"
#endif

namespace {

using namespace talu::decoder;

constexpr int kExitOk = 0;
constexpr int kExitInput = 1;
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
    std::fprintf(stderr, "talu-decode: %s\n", message.c_str());
}

void printLine(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

Decoder::Emit printer(const Options& options, const EventOrigin& origin)
{
    return [&options, &origin](const Event& e) {
        printLine(options.json ? toJson(e, origin).dump() : textLine(e, origin));
    };
}

int runRecordings(const Options& options, Dispatch& dispatch)
{
    int status = kExitOk;
    for (const std::string& input : options.inputs) {
        EventOrigin origin;
        origin.file = input;
        try {
            const Decoder::Emit emit = dispatch.around(printer(options, origin), origin);
            if (input == "-")
                decodeRaw(stdin, "-", options.rate, emit, dispatch.tap());
            else
                decodeSoundFile(input, options.channel, emit, dispatch.tap());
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
    LiveHandlers handlers;
    handlers.started = [&origin](std::chrono::system_clock::time_point t) { origin.startTime = t; };
    // On standard error in either output form: standard output stays events only.
    handlers.lost = [&origin](const LineLoss& loss) { error(lossNotice(loss, origin.startTime)); };
    ServiceHooks hooks;
    // Each run (a server that came back starts one) has its own start time.
    hooks.begin = [&]() -> const LiveHandlers& {
        origin.startTime = std::chrono::system_clock::now();
        handlers.emit = dispatch.around(printer(options, origin), origin);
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
        ->check(CLI::PositiveNumber);
    app.add_option("--rate", options.rate, "sample rate of raw input on standard input, Hz (default 22050)")
        ->check(CLI::PositiveNumber);
    CLI::Option* exec =
        app.add_option("--exec", options.actions.exec,
                       "run this command for every event: the event's JSON on its standard input, TALU_* variables "
                       "(split into words like a shell, but no shell runs unless the command names one)");
    app.add_option("--exec-timeout", options.actions.execTimeout,
                   "seconds a command may run before it is stopped, up to a day (default 10)")
        ->check(CLI::Range(0.001, 86400.0));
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
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        error(std::string(e.what()) + " (see --help)");
        return kExitUsage;
    }
    if (!options.inputs.empty() && !options.device.empty()) {
        error("--device is for live capture, not for recordings (see --help)");
        return kExitUsage;
    }
    if (options.listDevices) return runListDevices(options);
    options.actions.execGiven = exec->count() > 0;
    options.actions.json = options.json;
    options.actions.device = options.device;
    Dispatch dispatch;
    if (!setUpDispatch(options.actions, dispatch, printLine, error)) return kExitUsage;
    return options.inputs.empty() ? runLive(options, dispatch) : runRecordings(options, dispatch);
}
