// SPDX-License-Identifier: Apache-2.0
#include "decoder/EventPrinter.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace talu::decoder {

namespace {

[[noreturn]] void fail(const std::string& name, int error)
{
    throw OutputError(name + ": "
                      + (error ? std::error_code(error, std::generic_category()).message() : "write error"));
}

}  // namespace

void writeAll(std::FILE* out, const std::string& name, std::string_view text)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) fail(name, errno);
}

EventPrinter::EventPrinter(std::FILE* out, std::string name, PrintOptions options)
    : m_out(out), m_name(std::move(name)), m_options(options)
{
    // Closed, its number would be handed to the first file opened.
    if (::fcntl(::fileno(out), F_GETFD) < 0) fail(m_name, errno);
}

void EventPrinter::started(std::chrono::system_clock::time_point t)
{
    if (!m_options.json) dateLine(t);
}

void EventPrinter::print(const Event& e, const EventOrigin& origin)
{
    if (m_options.json) {
        // Every string is valid UTF-8 by now; should one not be, a replaced
        // character is better than an abort that loses the rest.
        writeLine(toJson(e, origin).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        return;
    }
    if (origin.live) dateLine(eventTime(e, origin));
    writeLine(prefixed(origin, textLine(e, origin)));
}

void EventPrinter::dateLine(std::chrono::system_clock::time_point t)
{
    std::string date = dateText(t);
    if (date == m_date) return;
    writeLine("date " + date);
    m_date = std::move(date);
}

void EventPrinter::writeLine(std::string line)
{
    line += '\n';
    writeAll(m_out, m_name, line);
}

}  // namespace talu::decoder
