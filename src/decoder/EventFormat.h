// SPDX-License-Identifier: Apache-2.0
#pragma once

// The two ways an event is printed: one text line for people, one JSON
// object per line (stable field names) for scripts.

#include "decoder/Event.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace talu::decoder {

// Where an event happened: on which line, and in a recording (file name and
// offset) or live (wall-clock time of its start).
struct EventOrigin {
    bool live = false;
    std::string file;                                 // recordings; "-" for standard input
    std::chrono::system_clock::time_point startTime;  // live: when the first sample was captured
    std::string line;                                 // the line's name (liveLineName, fileLineName)
    int channel = 0;                                  // the channel decoded, from 1; 0: the source's mono mix
    // Text: what each line begins with, before ": "; empty in a run of one
    // line, whose text needs no name.
    std::string prefix;
};

// "DEVICE" for a source's mono mix ("default" for the default source),
// "DEVICE:N" for its channel N.
std::string liveLineName(const std::string& device, int channel);
// "BASENAME:N" (UTF-8 with bad bytes replaced, as the file field is).
std::string fileLineName(const std::string& path, int channel);
// `text` after the origin's prefix, if it has one.
std::string prefixed(const EventOrigin& origin, const std::string& text);

// Live: the wall-clock time the event began.
std::chrono::system_clock::time_point eventTime(const Event& e, const EventOrigin& origin);

// "pair-call TALU button 05 \"7 - 15\"" and the like.
std::string identityText(const Event& e);
// "00:01:02.250" from seconds.
std::string offsetText(double seconds);
// Local time with milliseconds: "2026-12-23T14:05:01.123+00:00".
std::string isoTime(std::chrono::system_clock::time_point t);
// Local date: "2026-12-23".
std::string dateText(std::chrono::system_clock::time_point t);
// Local time of day with milliseconds: "14:05:01.123".
std::string clockText(std::chrono::system_clock::time_point t);

std::string textLine(const Event& e, const EventOrigin& origin);
nlohmann::ordered_json toJson(const Event& e, const EventOrigin& origin);

}  // namespace talu::decoder
