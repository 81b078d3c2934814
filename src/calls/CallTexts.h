// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the console writes on its display and what the decoder names in its
// events, built from the call tables and the mode rows: a tone that changes
// there changes here too. Plain strings, no toolkit.

#include "calls/ModeTable.h"

#include <cstdint>
#include <string>

namespace talu::calls {

// The role buttons' Latin captions, roles 1..4.
inline constexpr const char* kRoleNames[] = {"DSP", "DNC", "LOK", "REM"};

// Two tones in the order they sound: "2227/2295".
std::string TonePairText(int32_t first, int32_t second);
// A mode tone as it sounds: "1139", or "1071/1207" when it switches.
std::string ModeToneText(const ModeTone& tone);

// The display after keying on and off: the pilot ("PRD-3300", "PRM- - - -")
// where the mode keys with it, otherwise, and with no mode, the bursts
// ("PRD-2227/2295", "PRM-2295/2227").
std::string TransmitText(const CallModeRow* mode);
std::string ReceiveText(const CallModeRow* mode);
// The clearing tone: "OTB-1139", "OTB-1071/1207".
std::string ClearingText(const ModeTone& tone);
// Role 1..4: "DSP-1400"; empty for any other number.
std::string RoleText(int32_t role);
// Call button n that sent f1 then f2: " 7 1241/1207".
std::string PairCallText(int32_t n, int32_t f1, int32_t f2);
// The grid's call of DTIV numbers a and b: " 316/585".
std::string DtivCallText(int32_t a, int32_t b);
// The grid button of DTIV numbers a and b: "3 - 5".
std::string GridCaption(int32_t a, int32_t b);
// The circular call up to DTIV number a: "2/7", and on the display "Circular 2/7".
std::string CircularName(int32_t a);
std::string CircularText(int32_t a);

// The decoder's captions of the fixed signals: "2227/2295", "2295/2227", "3300".
std::string KeyDownTones();
std::string KeyUpTones();
std::string PilotText();

}  // namespace talu::calls
