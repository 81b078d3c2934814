// SPDX-License-Identifier: Apache-2.0
#pragma once

// The two ways an event is printed: one text line for people, one JSON
// object per line (stable field names) for scripts.

#include "decoder/Event.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace talu::decoder {

// Where an event happened: in a recording (file name and offset) or live
// (wall-clock time of its start).
struct EventOrigin {
    bool live = false;
    std::string file;                                 // recordings; "-" for standard input
    std::chrono::system_clock::time_point startTime;  // live: when the first sample was captured
};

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
