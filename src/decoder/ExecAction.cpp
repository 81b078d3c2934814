// SPDX-License-Identifier: Apache-2.0
#include "decoder/ExecAction.h"

#include "decoder/ChildCommand.h"
#include "decoder/SignalMask.h"

#include <cctype>

extern char** environ;  // NOLINT(readability-redundant-declaration): unistd.h declares it only with _GNU_SOURCE

namespace talu::decoder {

namespace {

std::string variableName(const std::string& field)
{
    if (field == "modes") return "TALU_MODE";
    if (field == "tones") return "TALU_FREQUENCIES_HZ";
    std::string name = "TALU_";
    for (const char c : field) name += std::isalnum(static_cast<unsigned char>(c)) ? char(std::toupper(c)) : '_';
    return name;
}

std::string scalarText(const nlohmann::ordered_json& v)
{
    return v.is_string() ? v.get<std::string>() : v.dump();
}

std::string listText(const nlohmann::ordered_json& list)
{
    std::string out;
    for (const auto& item : list) {
        const bool tone = item.is_object();
        if (tone && !item.contains("frequency_hz")) continue;
        if (!out.empty()) out += tone ? "/" : ",";
        out += scalarText(tone ? item["frequency_hz"] : item);
    }
    return out;
}

std::vector<std::string> inheritedEnvironment()
{
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e)
        if (std::string_view(*e).substr(0, 5) != "TALU_") out.emplace_back(*e);
    return out;
}

// "pair-call at 2026-12-23T14:05:01.123+00:00", "tone in a.wav at 12.5 s".
std::string eventLabel(const nlohmann::ordered_json& event)
{
    std::string label = event.value("kind", std::string("event"));
    if (event.contains("time")) return label + " at " + scalarText(event["time"]);
    if (event.contains("file"))
        return label + " in " + scalarText(event["file"]) + " at "
               + scalarText(event.value("offset_s", nlohmann::ordered_json(0))) + " s";
    return label;
}

}  // namespace

std::vector<std::string> eventEnvironment(const nlohmann::ordered_json& event)
{
    std::vector<std::string> out;
    for (const auto& [field, value] : event.items()) {
        if (value.is_object() || value.is_null()) continue;
        out.push_back(variableName(field) + "=" + (value.is_array() ? listText(value) : scalarText(value)));
    }
    return out;
}

ExecAction::ExecAction(ExecSettings settings, std::function<void(const std::string&)> report)
    : m_settings(std::move(settings)), m_report(std::move(report)), m_inherited(inheritedEnvironment()),
      m_queue(m_settings.queueCapacity)
{
    const BlockedSignals quiet;
    m_thread = std::thread([this] { run(); });
}

ExecAction::~ExecAction()
{
    m_queue.close();
    m_thread.join();
}

void ExecAction::post(nlohmann::ordered_json event)
{
    m_queue.push(std::move(event));
}

void ExecAction::run()
{
    while (auto event = m_queue.pop()) {
        reportDrops();
        runOne(*event);
    }
    reportDrops();
}

void ExecAction::runOne(const nlohmann::ordered_json& event)
{
    std::vector<std::string> environment = m_inherited;
    for (std::string& v : eventEnvironment(event)) environment.push_back(std::move(v));
    const CommandOutcome outcome = runCommand(m_settings.argv, environment, event.dump() + "\n", m_settings.timeout);
    if (outcome.end == CommandOutcome::End::Exited && outcome.code == 0) return;
    m_report("--exec: " + m_settings.argv.front() + " " + describe(outcome, m_settings.timeout) + " ("
             + eventLabel(event) + ")");
}

void ExecAction::reportDrops()
{
    const uint64_t dropped = m_queue.dropped();
    if (dropped == m_droppedTold) return;
    const uint64_t batch = dropped - m_droppedTold;
    m_report("--exec: the command falls behind the line: " + std::to_string(batch) + (batch == 1 ? " event" : " events")
             + " dropped unrun, the oldest first (" + std::to_string(dropped) + " in all)");
    m_droppedTold = dropped;
}

}  // namespace talu::decoder
