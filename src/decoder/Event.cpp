// SPDX-License-Identifier: Apache-2.0
#include "decoder/Event.h"

namespace talu::decoder {

// Gives each event kind the fixed name that starts its text line and fills the JSON "kind" field.
const char* kindName(EventKind kind)
{
    switch (kind) {
    case EventKind::PairCall: return "pair-call";
    case EventKind::GridCall: return "grid-call";
    case EventKind::CircularCall: return "circular-call";
    case EventKind::RoleTone: return "role-tone";
    case EventKind::ClearingTone: return "clearing-tone";
    case EventKind::KeyDown: return "key-down";
    case EventKind::KeyUp: return "key-up";
    case EventKind::Pilot: return "pilot";
    case EventKind::Tone: return "tone";
    }
    // Reached only by a value outside the enumeration, as each kind returns above.
    return "tone";
}

}  // namespace talu::decoder
