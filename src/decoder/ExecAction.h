// SPDX-License-Identifier: Apache-2.0
#pragma once

// --exec: runs a command for every event, one at a time, on a thread of its
// own. The decoder only queues the event (never waits); a command that is
// slow, hangs or fails costs that command's events, never the line's.

#include "decoder/DropOldestQueue.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace talu::decoder {

struct ExecSettings {
    std::vector<std::string> argv;  // from splitCommand()
    std::chrono::milliseconds timeout{10000};
    size_t queueCapacity = 64;  // events waiting for the command; more push out the oldest
};

// The variables a command sees beside the environment it inherits: one
// TALU_<FIELD> per field of the event's JSON object (TALU_KIND, TALU_TIME,
// TALU_BUTTON, TALU_CAPTION, TALU_FILE, TALU_OFFSET_S, ...), a list as its
// items joined with ',' (modes as TALU_MODE), the tones as
// TALU_FREQUENCIES_HZ "1160.0/1400.0".
std::vector<std::string> eventEnvironment(const nlohmann::ordered_json& event);

class ExecAction {
public:
    // `report` gets one line per command that failed, hung or could not be
    // started, and per batch of events dropped; from the action's thread.
    ExecAction(ExecSettings settings, std::function<void(const std::string&)> report);
    // Runs what is still queued (each within its timeout), then joins.
    ~ExecAction();
    ExecAction(const ExecAction&) = delete;
    ExecAction& operator=(const ExecAction&) = delete;

    // Any thread; returns at once.
    void post(nlohmann::ordered_json event);

    // Events pushed out of the full queue, never run.
    uint64_t dropped() const { return m_queue.dropped(); }

private:
    void run();
    void runOne(const nlohmann::ordered_json& event);
    void reportDrops();

    const ExecSettings m_settings;
    const std::function<void(const std::string&)> m_report;
    const std::vector<std::string> m_inherited;  // our environment without TALU_*
    DropOldestQueue<nlohmann::ordered_json> m_queue;
    uint64_t m_droppedTold = 0;  // the action's thread only
    std::thread m_thread;
};

}  // namespace talu::decoder
