// SPDX-License-Identifier: Apache-2.0
#pragma once

// The window's line monitor as one piece: which pin feeds which sink, in
// which order, and the measurement's settings. The window, the tests and the
// fuzzer all build it here, so they all run the same graph. How the scopes
// at its ends look is the window's (console/ScopeLooks.h).

namespace talu::platform::components {
class InputPin;
class OutputPin;
}  // namespace talu::platform::components

namespace talu::monitor {

class TALSpectrum;

// Gives the measurement its settings, then connects: capture -> waveform
// sink, then capture -> measurement (a buffer reaches the waveform first),
// and the measurement's spectrum pin 0 -> spectrum sink. The frequency
// results and the readout stay with the caller (OnFrequencyResult).
//
// UI thread, before the capture starts; every part must outlive the
// capture's stream (the pin contract).
void buildLineMonitor(platform::components::OutputPin& capture, platform::components::InputPin& waveform,
                      TALSpectrum& spectrum, platform::components::InputPin& spectrumScope);

}  // namespace talu::monitor
