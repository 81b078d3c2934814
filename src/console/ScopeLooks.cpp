// SPDX-License-Identifier: Apache-2.0
#include "console/ScopeLooks.h"

#include "platform/ui/Fonts.h"
#include "platform/ui/Scope.h"
#include "platform/ui/ScopeSettings.h"

namespace talu::console {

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

void styleLineScopes(platform::ui::TSLScope& waveform, platform::ui::TSLScope& spectrumScope)
{
    waveform.setSettings(waveformLook());
    spectrumScope.setSettings(spectrumLook());
}

}  // namespace talu::console
