// SPDX-License-Identifier: Apache-2.0
#include "decoder/DecodeRuns.h"

#include "decoder/EventFormat.h"
#include "decoder/EventPrinter.h"
#include "decoder/FileInput.h"
#include "decoder/InputError.h"
#include "decoder/LinePlan.h"
#include "decoder/LiveInput.h"
#include "decoder/LiveService.h"
#include "decoder/NameText.h"
#include "decoder/ProgramOutput.h"
#include "decoder/SourceList.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>

namespace talu::decoder {

namespace {

EventPrinter stdoutPrinter(const RunOptions& options)
{
    return EventPrinter(stdout, kStandardOutput, {options.json});
}

Decoder::Emit printer(EventPrinter& out, const EventOrigin& origin)
{
    return [&out, &origin](const Event& e) { out.print(e, origin); };
}

void warnNonFinite(const std::string& input, uint64_t count)
{
    if (count == 0) return;
    tellError(input + ": " + std::to_string(count) + (count == 1 ? " sample was" : " samples were")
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
EventOrigin fileOrigin(const RunOptions& options, const std::string& input, int channel, int lines)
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

void decodeInput(const RunOptions& options, const std::string& input, RunLines& lines)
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

}  // namespace

int runRecordings(const RunOptions& options, Dispatch& dispatch)
{
    EventPrinter out = stdoutPrinter(options);
    int status = kExitOk;
    for (const std::string& input : options.inputs) {
        RunLines lines(dispatch, out);
        try {
            decodeInput(options, input, lines);
        } catch (const InputError& e) {
            tellError(e.what());
            status = kExitInput;
        }
    }
    return status;
}

namespace {

// The sources and their channels; the server is asked unless the run is
// the default source's mono mix.
std::vector<DevicePlan> livePlan(const RunOptions& options)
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
            tellError((several ? name + ": " : std::string()) + lossNotice(loss, first->startTime));
        };
        devices.push_back(std::move(device));
    }
    return devices;
}

}  // namespace

int runLive(const RunOptions& options, Dispatch& dispatch)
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
        hooks.tell = tellError;
        serveLive(hooks);
    } catch (const InputError& e) {
        tellError(e.what());
        return kExitInput;
    }
    return kExitOk;
}

}  // namespace talu::decoder
