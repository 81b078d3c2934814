// SPDX-License-Identifier: Apache-2.0
#pragma once

// What talu-decode writes on its output: one text line or one JSON object
// per event, each flushed at once. Every write is checked: output that
// could not be delivered (a full disk, a closed pipe end) must not end as
// a success.

#include "decoder/EventFormat.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace talu::decoder {

// A write that failed: the message is one line naming the output and why.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes all of `text` to `out` and flushes it; throws OutputError naming
// `name` when any of it could not be delivered.
void writeAll(std::FILE* out, const std::string& name, std::string_view text);

struct PrintOptions {
    bool json = false;
};

// Used from one thread, the one that decodes.
class EventPrinter {
public:
    // out: open for writing, not owned; name: what errors call it
    // ("standard output"). Throws OutputError when out has no open
    // descriptor (a closed standard output).
    EventPrinter(std::FILE* out, std::string name, PrintOptions options);

    // Live: the first sample was captured at t. Text gets the date, as
    // each date change does, since text lines hold the time of day only.
    // Throws OutputError.
    void started(std::chrono::system_clock::time_point t);
    // Text begins with the origin's prefix, if it has one. Throws OutputError.
    void print(const Event& e, const EventOrigin& origin);

private:
    void dateLine(std::chrono::system_clock::time_point t);
    void writeLine(std::string line);

    std::FILE* m_out;
    std::string m_name;
    PrintOptions m_options;
    std::string m_date;  // the date last printed
};

}  // namespace talu::decoder
