// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "calls/ModeTable.h"

#include <cstdint>

namespace talu::console {

class TForm1;

// 0 "Mode TALU", 1 "Mode SR34sip1", 2 "Mode SR34sip2", 3 "Mode DTIV".
// Written only by SetCallMode.
extern int32_t CallMode;

// The row of CallMode, nullptr for a value that is no mode.
inline const calls::CallModeRow* CurrentModeRow()
{
    return calls::FindModeRow(CallMode);
}

// Relabels the console for mode 0..3, shows the mode text and hands the
// mode's row to the call sequences; sets CallMode last. Reaches the
// controls through Form1. Starts and stops nothing.
void SetCallMode(int32_t mode);

// Builds the 121 buttons of the DTIV grid on Panel1, once, at start.
void CreateDtivGrid(TForm1* form);

}  // namespace talu::console
