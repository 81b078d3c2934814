// SPDX-License-Identifier: Apache-2.0
#include "monitor/MonitorGraph.h"

#include "monitor/ALSpectrum.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Scope.h"
#include "platform/ui/ScopeSettings.h"

namespace talu::monitor {

using platform::ui::TScopeSettings;

namespace {

// Each capture buffer as it is: 1024 raw sample values, no axes.
TScopeSettings waveformLook()
{
    TScopeSettings wave;
    wave.XAxis.Visible = false;
    wave.XAxis.MaxDataValue = 512;
    wave.YAxis.Visible = false;
    return wave;
}

// 128 magnitudes over a frequency axis labelled in hertz.
TScopeSettings spectrumLook()
{
    TScopeSettings freq;
    freq.XAxis.TicksMode = platform::ui::atmFrequency;
    freq.XAxis.MaxDataValue = 1024;
    freq.XAxis.MajorTicksFrom = 100;
    freq.XAxis.LabelFont = platform::ui::makeFont(QStringLiteral("Arial"), 11);
    freq.XAxis.LabelColor = platform::ui::clWhite;
    freq.XAxis.LabelPrecision = 1;
    freq.YAxis.Visible = false;
    return freq;
}

}  // namespace

void buildLineMonitor(platform::components::OutputPin& capture, platform::ui::TSLScope& waveform, TALSpectrum& spectrum,
                      platform::ui::TSLScope& spectrumScope)
{
    // 256-point blocks one after the other, linear magnitudes, one channel.
    spectrum.setOrder(8);
    spectrum.setSamplingWindowStep(0);
    spectrum.setNormalization(TALSpectrum::fnNone);
    spectrum.setModedB(TALSpectrum::adbNone);
    spectrum.setCountChannels(1);
    waveform.setSettings(waveformLook());
    spectrumScope.setSettings(spectrumLook());

    capture.connect(waveform.inputPin(0));
    capture.connect(spectrum.inputPin());
    spectrum.outputPin(0).connect(spectrumScope.inputPin(0));
}

}  // namespace talu::monitor
