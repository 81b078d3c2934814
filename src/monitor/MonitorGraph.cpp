// SPDX-License-Identifier: Apache-2.0
#include "monitor/MonitorGraph.h"

#include "monitor/ALSpectrum.h"

namespace talu::monitor {

void buildLineMonitor(platform::components::OutputPin& capture, platform::components::InputPin& waveform,
                      TALSpectrum& spectrum, platform::components::InputPin& spectrumScope)
{
    // 256-point blocks one after the other, linear magnitudes, one channel.
    spectrum.setOrder(8);
    spectrum.setSamplingWindowStep(0);
    spectrum.setNormalization(TALSpectrum::fnNone);
    spectrum.setModedB(TALSpectrum::adbNone);
    spectrum.setCountChannels(1);

    capture.connect(waveform);
    capture.connect(spectrum.inputPin());
    spectrum.outputPin(0).connect(spectrumScope);
}

}  // namespace talu::monitor
