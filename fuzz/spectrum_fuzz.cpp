// SPDX-License-Identifier: Apache-2.0
// Fuzzes the line monitor's input as the capture would feed it: start
// notices with any format, 16-bit and double buffers of any size and
// channel count, stop notices, in any order, through the window's monitor
// graph as the window builds it (line -> waveform sink and measurement ->
// spectrum sink, results -> readout text). No widgets: the scopes' painting
// of odd input is the scope tests' (tests/platform/ui).
//
// Fails (abort) on any sanitizer finding, and when the readout would show
// anything but a whole, non-negative number of hertz.

#include "monitor/ALSpectrum.h"
#include "monitor/FrequencyText.h"
#include "monitor/MonitorGraph.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

using talu::monitor::TALSpectrum;
using talu::platform::components::InputPin;
using talu::platform::components::OutputPin;
using talu::platform::components::StreamBuffer;
using talu::platform::components::StreamFormat;

// Where the scopes would be: takes every item and looks at each sample, so
// that a buffer that lies about its size shows under the sanitizers.
struct ReadingSink : InputPin {
    double sum = 0;
    void streamStart(const StreamFormat&) override {}
    void streamBuffer(const StreamBuffer& b) override
    {
        for (double v : b.doubles()) sum += v;
        for (int16_t v : b.int16()) sum += v;
    }
    void streamStop() override {}
};

struct MonitorGraph {
    OutputPin line;
    ReadingSink waveform;
    ReadingSink spectrumScope;
    TALSpectrum spectrum;
    QString readout = QStringLiteral("00000");

    MonitorGraph()
    {
        talu::monitor::buildLineMonitor(line, waveform, spectrum, spectrumScope);
        spectrum.OnFrequencyResult = [this](QObject*, int, double f, double) {
            readout = talu::monitor::frequencyText(f);
        };
    }
};

double rate(FuzzedDataProvider& in)
{
    // clang-format off
    static const double kRates[] = {22050, 44100, 8000, 1, 0, -22050, 1e300,
                                    std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::denorm_min()};
    // clang-format on
    if (in.ConsumeBool()) return in.PickValueInArray(kRates);
    return in.ConsumeFloatingPoint<double>();
}

StreamFormat format(FuzzedDataProvider& in)
{
    static const uint32_t kBits[] = {16, 64, 8, 24, 32, 0};
    const double r = rate(in);
    const uint32_t channels = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 3)
                                               : in.ConsumeIntegral<uint32_t>();
    const uint32_t bits = in.ConsumeBool() ? in.PickValueInArray(kBits) : in.ConsumeIntegral<uint32_t>();
    return {r, channels, bits};
}

void sendBuffer(FuzzedDataProvider& in, MonitorGraph& g)
{
    const uint32_t channels = in.ConsumeIntegralInRange<uint32_t>(0, 4);
    const size_t count = in.ConsumeIntegralInRange<size_t>(0, 3000);
    if (in.ConsumeBool()) {
        std::vector<double> samples;
        while (samples.size() < count && in.remaining_bytes() > 0) samples.push_back(in.ConsumeFloatingPoint<double>());
        g.line.sendBuffer(StreamBuffer(std::span<const double>(samples), channels));
        return;
    }
    std::vector<int16_t> samples;
    while (samples.size() < count && in.remaining_bytes() > 0) samples.push_back(in.ConsumeIntegral<int16_t>());
    g.line.sendBuffer(StreamBuffer(std::span<const int16_t>(samples), channels));
}

bool wholeHertz(const QString& text)
{
    static const QRegularExpression kWhole(QStringLiteral("^(0|[1-9][0-9]*)$"));
    return text == QStringLiteral("00000") || kWhole.match(text).hasMatch();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    MonitorGraph g;
    g.line.sendStart(format(in));
    while (in.remaining_bytes() > 0) {
        const int what = in.ConsumeIntegralInRange<int>(0, 15);
        if (what == 0)
            g.line.sendStart(format(in));
        else if (what == 1)
            g.line.sendStop();
        else
            sendBuffer(in, g);
    }
    QCoreApplication::processEvents();
    if (!wholeHertz(g.readout)) {
        std::fprintf(stderr, "readout shows \"%s\"\n", qPrintable(g.readout));
        std::abort();
    }
    g.line.sendStop();
    return 0;
}
