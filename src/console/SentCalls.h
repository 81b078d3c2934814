// SPDX-License-Identifier: Apache-2.0
#pragma once

// A call the console queued, named as the decoder names it when it hears
// that call on the line, so that the two can be matched: the identity and
// length come from the decoder's own catalogue of what the console sends.

#include "calls/ModeTable.h"
#include "decoder/Event.h"

#include <cstdint>

namespace talu::console {

decoder::Event sentPairCall(const calls::CallModeRow& mode, int32_t button);
// DTIV numbers 1..11.
decoder::Event sentGridCall(int32_t column, int32_t row);
// The circular call up to DTIV number `last` (7 or 11).
decoder::Event sentCircular(int32_t last);
// Roles 1..4; `withPilot`: the mode mixes its role tones with 3300 Hz.
decoder::Event sentRoleTone(int32_t role, bool withPilot);
// The clearing tone of `mode`; with no mode, the one the code modes share.
decoder::Event sentClearing(const calls::CallModeRow* mode);
decoder::Event sentKeyDown();
decoder::Event sentKeyUp();
// Its length is known only once the key goes up.
decoder::Event sentPilot();

// Whether `heard` is `sent` come back from the line. A heard call that a
// newer one cut may lack the fields its cut removed; what it has must agree.
bool sameCall(const decoder::Event& sent, const decoder::Event& heard);

}  // namespace talu::console
