// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the decoder reports: one event per call, tone or pilot heard.

#include <cstdint>
#include <string>
#include <vector>

namespace talu::decoder {

enum class EventKind { PairCall, GridCall, CircularCall, RoleTone, ClearingTone, KeyDown, KeyUp, Pilot, Tone };

// The stable names of the kinds, as printed.
const char* kindName(EventKind kind);

// Which call of its kind an event is; only the fields of its kind are set.
struct CallIdentity {
    std::vector<std::string> modes;  // pair calls: "TALU", "SR34sip1", "SR34sip2"
    int32_t button = 0;              // pair calls: 1..30 (0: not known, for a call cut early)
    std::string caption;             // pair and grid calls
    int32_t column = 0, row = 0;     // grid calls: DTIV numbers 1..11
    std::string circular;            // "2/7", "2/11"
    std::string role;                // "DSP", "DNC", "LOK", "REM"
    int32_t roleFrequency = 0;       // Hz, the role's table value
    std::string variant;             // clearing tones: "TALU" or "other"
};

struct ToneHeard {
    double frequencyHz = 0.0;
    double lengthMs = 0.0;
};

struct Event {
    EventKind kind = EventKind::Tone;
    CallIdentity identity;
    double startSeconds = 0.0;  // from the start of the input
    double lengthMs = 0.0;
    bool complete = true;  // false: cut off by a newer sequence, or a role tone that ended early
    std::vector<ToneHeard> tones;
    bool pilotMix = false;  // role and clearing tones: with 3300 Hz
    double levelDbfs = 0.0;
    double snrDb = 0.0;
};

}  // namespace talu::decoder
