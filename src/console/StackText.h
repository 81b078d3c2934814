// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a call in the call stack is called: the console's own words for it,
// the display's texts where the display has one ("DSP-1400", "PRD-3300"),
// the mode and the button's caption for a pair call.

#include "decoder/Event.h"

#include <string>

namespace talu::console {

// `TALU 05 "7 - 15"`, `DTIV 2 - 6`, `Circular 2/7`, `DSP-1400`, `OTB-1139`,
// `PRD-2227/2295`, `PRD-3300 2.4 s`, `Tone 1000 Hz`; a call cut by a newer
// one ends in ", cut".
std::string stackCallText(const decoder::Event& e);

// "-12.5" (one decimal), or "" for a call whose level was not measured.
std::string stackLevelText(double db);

}  // namespace talu::console
