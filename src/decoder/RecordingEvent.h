// SPDX-License-Identifier: Apache-2.0
#pragma once

// The event told when a recording is closed, in both output forms:
//   14:05:01.123  recording  /srv/talu/...-pair-call.flac  9.4 s  after pair-call
//   {"kind":"recording","line":"default","time":"…","path":"…","length_s":9.4,"call":"pair-call"}
// Its time (or file and offset) is the call's start, as the call's own event has it.

#include "decoder/EventFormat.h"
#include "decoder/Recorder.h"

#include <nlohmann/json.hpp>

#include <string>

namespace talu::decoder {

inline constexpr const char* kRecordingKind = "recording";

nlohmann::ordered_json recordingJson(const Recording& r, const EventOrigin& origin);

// For the program's own events: {"kind": kind} with the time (or file and
// offset) of `startSeconds` as the formatter writes them for any event, and
// the text line's opening time column for it.
nlohmann::ordered_json placedEvent(const char* kind, double startSeconds, const EventOrigin& origin);
std::string placedText(double startSeconds, const EventOrigin& origin);
std::string recordingText(const Recording& r, const EventOrigin& origin);

// The file name (without folder and extension) for a call's recording:
// the call's local start time live ("2026-12-23T14-05-01.123-pair-call"),
// the recording's name and offset otherwise ("shift-00-01-02.250-pair-call").
// In a run of several lines (the origin has a prefix) the line is named too:
// "2026-12-23T14-05-01.123-hw-3-pair-call", "shift-3-00-01-02.250-pair-call".
std::string recordingName(const Event& call, const EventOrigin& origin);

}  // namespace talu::decoder
