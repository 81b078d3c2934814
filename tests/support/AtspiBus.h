// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "support/PulseChild.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talu::test {

// A private accessibility bus, as a desktop with a screen reader has one: a
// D-Bus session bus of its own and the AT-SPI bus launcher on it, started in
// `folder` and stopped by PID. A program started with environment() makes
// its controls readable on it (Qt's AT-SPI bridge, always on).
class AtspiBus {
public:
    AtspiBus() = default;
    ~AtspiBus() { stop(); }
    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    bool start(const std::string& folder);
    void stop();
    const std::string& lastError() const { return m_error; }

    // The bus for a client, and Qt's bridge on from the start: Qt asks the
    // session bus whether a screen reader runs, and one is about to.
    std::vector<std::string> environment() const;

private:
    PulseChild m_bus;
    PulseChild m_launcher;
    std::string m_address;
    std::string m_error;
};

// The rows of a table of a program on the bus, read as a screen reader reads
// them (tests/support/atspi_rows.py), each time they change, with the moment
// of the change on the steady clock. Not thread-safe.
class AtspiTableWatch {
public:
    using Rows = std::vector<std::vector<std::string>>;
    struct Change {
        std::chrono::steady_clock::time_point time;
        Rows rows;
    };

    // `env`: the bus's environment and the program's DISPLAY.
    bool start(const std::vector<std::string>& env, const std::string& application, const std::string& table,
               std::chrono::seconds duration, const std::string& folder);
    // Waits until the watcher found the table; false on a timeout.
    bool waitReady(std::chrono::milliseconds timeout);
    // Every change seen so far, oldest first.
    std::vector<Change> changes();
    // Waits until `done(rows)` holds for the newest rows; the change where it
    // first held, or nullopt on a timeout.
    std::optional<Change> waitFor(const std::function<bool(const Rows&)>& done, std::chrono::milliseconds timeout);
    std::string log() const;

private:
    PulseChild m_child;
    std::string m_file;
};

}  // namespace talu::test
