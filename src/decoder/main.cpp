// SPDX-License-Identifier: Apache-2.0
// talu-decode: names every call, tone and pilot the console sends, from the
// line live or from recordings; one line (or JSON object) per event.

#include "decoder/DispatchSetup.h"
#include "decoder/EventFormat.h"
#include "decoder/EventPrinter.h"
#include "decoder/FileInput.h"
#include "decoder/InputError.h"
#include "decoder/LinePlan.h"
#include "decoder/LiveInput.h"
#include "decoder/LiveService.h"
#include "decoder/NameText.h"
#include "decoder/SourceList.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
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
    std::vector<std::string> devices;
    std::string channelText;     // as given; empty: not given
    std::optional<int> channel;  // parsed: a number from 1 or kAllChannels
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
    return EventPrinter(stdout, kStandardOutput, {options.json});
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

// The lines of one run and their actions; the origins stay where they are
// while the lines refer to them.
class RunLines {
public:
    explicit RunLines(Dispatch& dispatch, EventPrinter& out) : m_dispatch(dispatch), m_out(out) {}
    ~RunLines() { end(); }
    RunLines(const RunLines&) = delete;
    RunLines& operator=(const RunLines&) = delete;

    EventOrigin& add(EventOrigin origin)
    {
        m_origins.push_back(std::move(origin));
        return m_origins.back();
    }
    // The actions of the line of `origin` (one that add() gave) from now on.
    LineActions& begin(const EventOrigin& origin)
    {
        m_actions.push_back(m_dispatch.line(printer(m_out, origin), origin));
        return *m_actions.back();
    }
    // Ends every line's actions begun since the last end.
    void end()
    {
        for (const auto& a : m_actions) a->end();
        m_actions.clear();
    }
    std::deque<EventOrigin>& origins() { return m_origins; }

private:
    Dispatch& m_dispatch;
    EventPrinter& m_out;
    std::deque<EventOrigin> m_origins;
    std::vector<std::unique_ptr<LineActions>> m_actions;
};

// A recording's line: several in the run are told apart in text by their
// file's name, and by their channel too with --channel all.
EventOrigin fileOrigin(const Options& options, const std::string& input, int channel, int lines)
{
    EventOrigin origin;
    origin.file = input;
    origin.channel = channel;
    origin.line = fileLineName(input, channel);
    const bool all = options.channel == kAllChannels;
    if (options.inputs.size() > 1 || lines > 1)
        origin.prefix = oneLine(input) + (all ? ":" + std::to_string(channel) : "");
    return origin;
}

void decodeInput(const Options& options, const std::string& input, RunLines& lines)
{
    if (input == "-") {
        LineActions& line = lines.begin(lines.add(fileOrigin(options, input, 1, 1)));
        decodeRaw(stdin, "-", options.rate, line.emit(), line.tap());
        return;
    }
    const SoundFileReport report = decodeSoundFile(input, options.channel.value_or(1), [&](int c, int count) {
        LineActions& line = lines.begin(lines.add(fileOrigin(options, input, c, count)));
        return FileLine{line.emit(), line.tap()};
    });
    warnNonFinite(input, report.nonFiniteSamples);
}

int runRecordings(const Options& options, Dispatch& dispatch)
{
    EventPrinter out = stdoutPrinter(options);
    int status = kExitOk;
    for (const std::string& input : options.inputs) {
        RunLines lines(dispatch, out);
        try {
            decodeInput(options, input, lines);
        } catch (const InputError& e) {
            error(e.what());
            status = kExitInput;
        }
    }
    return status;
}

// The sources and their channels; the server is asked unless the run is
// the default source's mono mix.
std::vector<DevicePlan> livePlan(const Options& options)
{
    const bool ask = options.channel || !options.devices.empty();
    return planDevices(options.devices, options.channel, ask ? listSources() : std::vector<SourceInfo>());
}

std::size_t lineCount(const std::vector<DevicePlan>& plans)
{
    std::size_t n = 0;
    for (const DevicePlan& p : plans) n += p.decoded.size();
    return n;
}

// The devices of one run, each line with its actions begun afresh; each run
// (a server that came back starts one) has its own start time.
std::vector<LiveDevice> liveDevices(const std::vector<DevicePlan>& plans, RunLines& lines, EventPrinter& out)
{
    std::vector<LiveDevice> devices;
    const bool several = plans.size() > 1;
    auto origin = lines.origins().begin();
    for (const DevicePlan& plan : plans) {
        LiveDevice device{plan.source, plan.channels, plan.channelMap, {}, {}, {}, {}};
        const auto first = origin;
        for (const int channel : plan.decoded) {
            origin->startTime = std::chrono::system_clock::now();
            LineActions& actions = lines.begin(*origin++);
            device.lines.push_back({std::max(channel - 1, 0), actions.emit(), actions.tap()});
        }
        const auto last = origin;
        // The device's channels share its clock.
        const auto place = [first, last](std::chrono::system_clock::time_point t) {
            for (auto o = first; o != last; ++o) o->startTime = t;
        };
        device.started = [place, &out](std::chrono::system_clock::time_point t) {
            place(t);
            out.started(t);
        };
        // A later, truer anchor moves the origins only; the date line was told.
        device.anchored = place;
        // On standard error in either output form: standard output stays events only.
        device.lost = [first, several, name = liveLineName(plan.source, 0)](const LineLoss& loss) {
            error((several ? name + ": " : std::string()) + lossNotice(loss, first->startTime));
        };
        devices.push_back(std::move(device));
    }
    return devices;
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
    EventPrinter out = stdoutPrinter(options);
    RunLines lines(dispatch, out);
    try {
        const std::vector<DevicePlan> plans = livePlan(options);
        const bool several = lineCount(plans) > 1;
        for (const DevicePlan& plan : plans)
            for (const int channel : plan.decoded) {
                EventOrigin& origin = lines.add({});
                origin.live = true;
                origin.channel = channel;
                origin.line = liveLineName(plan.source, channel);
                if (several) origin.prefix = origin.line;
            }
        ServiceHooks hooks;
        hooks.begin = [&] { return liveDevices(plans, lines, out); };
        hooks.end = [&lines] { lines.end(); };
        hooks.tell = error;
        serveLive(hooks);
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
    app.add_option("--device", options.devices,
                   "live: a sound server's source to capture (default: the default source); may be given again "
                   "for more lines")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--channel", options.channelText,
                   "the channel to decode, from 1, or all: each channel a line (default: recordings 1, live the "
                   "source's mono mix)")
        ->check(CLI::Validator(checkChannelOption, "N|all"));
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
    if (const std::string wrong = checkLineOptions(options.devices, options.inputs); !wrong.empty()) {
        error(wrong + " (see --help)");
        return kExitUsage;
    }
    if (!options.channelText.empty()) options.channel = parseChannel(options.channelText);
    if (options.listDevices) return run([&] { return runListDevices(options); });
    options.actions.execGiven = exec->count() > 0;
    options.actions.json = options.json;
    if (options.devices.size() == 1) options.actions.device = options.devices.front();
    Dispatch dispatch;
    if (!setUpDispatch(options.actions, dispatch, printLine, error)) return kExitUsage;
    return run([&] { return options.inputs.empty() ? runLive(options, dispatch) : runRecordings(options, dispatch); });
}
