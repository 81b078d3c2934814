// SPDX-License-Identifier: Apache-2.0
#include "decoder/RecordingEvent.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace talu::decoder {

namespace {

// Gives the program's own events their place in the input and a recording its file name. A
// position arrives as seconds from the start of the input; for a live origin it is added to the
// start time and shown as clock time, otherwise it is shown as an offset. placedEvent() and
// placedText() build that common opening for JSON and text, and the recording functions append
// their own fields to it.
std::chrono::system_clock::time_point at(const EventOrigin& o, double seconds)
{
    return o.startTime
           + std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
}

// A '/' in a line's name would otherwise split the file name into folders. Characters other than
// these three stay as they are.
std::string safeForFileName(std::string s)
{
    for (char& c : s)
        if (c == ':' || c == '/' || c == ' ') c = '-';
    return s;
}

}  // namespace

nlohmann::ordered_json placedEvent(const char* kind, double startSeconds, const EventOrigin& origin)
{
    // Where and when, as the formatter writes them for any event there.
    Event where;
    where.startSeconds = startSeconds;
    const nlohmann::ordered_json placed = toJson(where, origin);
    nlohmann::ordered_json j;
    // Set first because ordered_json keeps the order of insertion, so the kind opens the object.
    j["kind"] = kind;
    // Copies just the place from the formatted dummy event, whose other fields would describe a
    // call that never was. A field the formatter left out stays out.
    for (const char* field : {"line", "time", "file", "offset_s"})
        if (placed.contains(field)) j[field] = placed[field];
    return j;
}

std::string placedText(double startSeconds, const EventOrigin& origin)
{
    return origin.live ? clockText(at(origin, startSeconds)) : offsetText(startSeconds);
}

nlohmann::ordered_json recordingJson(const Recording& r, const EventOrigin& origin)
{
    nlohmann::ordered_json j = placedEvent(kRecordingKind, r.startSeconds, origin);
    j["path"] = r.path;
    // Rounded to whole milliseconds: 9.40037 becomes 9.4.
    j["length_s"] = std::round(r.lengthSeconds * 1000.0) / 1000.0;
    j["call"] = kindName(r.call);
    return j;
}

std::string recordingText(const Recording& r, const EventOrigin& origin)
{
    char length[32];
    std::snprintf(length, sizeof length, "%.1f s", r.lengthSeconds);
    return placedText(r.startSeconds, origin) + "  " + kRecordingKind + "  " + r.path + "  " + length + "  after "
           + kindName(r.call);
}

std::string recordingName(const Event& call, const EventOrigin& origin)
{
    const std::string kind = kindName(call.kind);
    // In a run of several lines two of them may be called at the same moment.
    const bool several = !origin.prefix.empty();
    if (origin.live) {
        // Date and time down to the millisecond take 23 characters, as in 2026-12-23T14:05:01.123;
        // anything after them is cut off.
        const std::string when = isoTime(at(origin, call.startSeconds)).substr(0, 23);
        return safeForFileName(several ? when + "-" + origin.line : when) + "-" + kind;
    }
    // Standard input has no file name to take a stem from, so "-" gets a word of its own.
    std::string stem = origin.file == "-" ? "stdin" : std::filesystem::path(origin.file).stem().string();
    if (several && origin.channel > 0) stem += "-" + std::to_string(origin.channel);
    // The stem is cleaned together with the offset, so spaces in the input's name become '-' as
    // well.
    return safeForFileName(stem + "-" + offsetText(call.startSeconds)) + "-" + kind;
}

}  // namespace talu::decoder
