// SPDX-License-Identifier: Apache-2.0
#pragma once

// How the window's two scopes look: the waveform of each capture buffer and
// the spectrum the measurement sends. The monitor's graph connects them; the
// look is the window's.

namespace talu::platform::ui {
class TSLScope;
}

namespace talu::console {

// UI thread, before the capture starts.
void styleLineScopes(platform::ui::TSLScope& waveform, platform::ui::TSLScope& spectrumScope);

}  // namespace talu::console
