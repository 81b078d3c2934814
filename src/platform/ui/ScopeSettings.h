// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "platform/ui/Colors.h"
#include "platform/ui/Fonts.h"

#include <QFont>

namespace talu::platform::ui {

// How an axis is divided and labelled. atmLinear: the X axis counts data
// values (value k lies at k). atmFrequency: once a stream has announced its
// sample rate, N values span 0 .. rate/2 hertz (value k lies at
// k·rate/(2N) Hz) and the labels are in hertz.
enum TAxisTicksMode { atmLinear, atmFrequency };

struct TScopeAxis {
    bool Visible = true;
    double Min = 0;          // Min.Value
    double MaxValue = 1024;  // Max.Value: top of the axis
    // Max.DataValue: kept with the axis maximum; the axis always ends at
    // MaxValue (the value mode), so it does not change the drawing.
    double MaxDataValue = 1024;
    // Y only: widen the range to a round bound (1, 2 or 5 times a power of
    // ten) that covers the data shown; never narrower than Min .. MaxValue.
    bool AutoScaling = false;
    TAxisTicksMode TicksMode = atmLinear;
    // Grid lines divide a linear axis into this many equal parts (the major
    // tick step); minor ticks are not drawn.
    int MajorTicksStep = 10;
    // Frequency axis: the smallest distance between labelled ticks, in axis
    // units ("major ticks from"); the step grows (1, 2, 5 × 10^n) until the
    // labels fit.
    double MajorTicksFrom = 100;
    QFont LabelFont = makeFont(QStringLiteral("Arial"), 11);
    TColor LabelColor = clWhite;
    int LabelPrecision = 1;  // digits after the decimal point, always shown
};

struct TScopeSettings {
    TColor Background = clMoneyGreen;  // the whole control, plot and axis area
    TColor GridColor = clGreen;
    TColor ZeroLineColor = clWhite;
    TColor ChannelColor = clRed;  // "Channel0", drawn as a line, no points
    TScopeAxis XAxis;
    TScopeAxis YAxis{.Min = -1000, .MaxValue = 1000, .MaxDataValue = 1000, .AutoScaling = true};
};

}  // namespace talu::platform::ui
