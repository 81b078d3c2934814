// SPDX-License-Identifier: Apache-2.0
#pragma once

// The window's line monitor as one piece: which pin feeds which sink, in
// which order, and how the two scopes look. The window, the tests and the
// fuzzer all build it here, so they all run the same graph.

namespace talu::platform::components {
class OutputPin;
}
namespace talu::platform::ui {
class TSLScope;
}

namespace talu::monitor {

class TALSpectrum;

// Gives the measurement its settings and both scopes their look, then
// connects: capture -> waveform scope, then capture -> measurement (a buffer
// reaches the waveform first), and the measurement's spectrum pin 0 ->
// spectrum scope. The frequency results and the readout stay with the
// caller (OnFrequencyResult).
//
// UI thread, before the capture starts; every part must outlive the
// capture's stream (the pin contract).
void buildLineMonitor(platform::components::OutputPin& capture, platform::ui::TSLScope& waveform, TALSpectrum& spectrum,
                      platform::ui::TSLScope& spectrumScope);

}  // namespace talu::monitor
