// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

namespace talu::console {

class TForm1;

// What screen readers call the window's controls: the captions as a person
// reads them (no letter spacing), the scopes and displays by what they show.
// Run once the DTIV grid exists. UI thread only.
void nameControls(TForm1& form);

// Call button n with its caption in the current mode: "05, 7 - 15"; an
// unused button is its number alone.
QString callButtonName(int n, const QString& caption);

}  // namespace talu::console
