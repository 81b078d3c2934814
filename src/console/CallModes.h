// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace talu::console {

class TForm1;

// Relabels the console for mode 0..3 and shows the mode text; sets CallMode
// last. Reaches the controls through Form1. Starts and stops nothing.
void SetCallMode(int32_t mode);

// Builds the 121 buttons of the DTIV grid on Panel1, once, at start.
void CreateDtivGrid(TForm1* form);

}  // namespace talu::console
