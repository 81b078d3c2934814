// SPDX-License-Identifier: Apache-2.0
// Bad signal on the line: the monitor graph of the window (line -> waveform
// scope and measurement -> spectrum scope, results -> readout text) fed with
// extreme, ragged and empty buffers and with start notices of other formats.
// Nothing may crash, the readout never shows anything but a whole number of
// hertz, and each case states the reading it must give.

#include "console/ScopeLooks.h"
#include "monitor/ALSpectrum.h"
#include "monitor/FrequencyText.h"
#include "monitor/MonitorGraph.h"
#include "platform/ui/Scope.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace talu::test {
namespace {

using monitor::TALSpectrum;
using platform::components::InputPin;
using platform::components::OutputPin;
using platform::components::StreamBuffer;
using platform::components::StreamFormat;
using platform::ui::TSLScope;

constexpr StreamFormat kLine{22050, 1, 16};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct CountingSink : InputPin {
    int starts = 0;
    int buffers = 0;
    void streamStart(const StreamFormat&) override { ++starts; }
    void streamBuffer(const StreamBuffer&) override { ++buffers; }
    void streamStop() override {}
};

// The window's monitor graph without the window, built as the window builds
// it, at the window's scope sizes; the readout text is what the window's
// result handler writes.
class LineMonitor {
public:
    LineMonitor()
    {
        waveform.resize(300, 167);
        spectrumScope.resize(311, 169);
        monitor::buildLineMonitor(line, waveform.inputPin(0), spectrum, spectrumScope.inputPin(0));
        console::styleLineScopes(waveform, spectrumScope);
        spectrum.outputPin(0).connect(spectra);
        spectrum.OnFrequencyResult = [this](QObject*, int, double f, double) { readout = monitor::frequencyText(f); };
    }
    ~LineMonitor() { line.sendStop(); }

    void send(std::span<const int16_t> samples, uint32_t channels = 1)
    {
        line.sendBuffer(StreamBuffer(samples, channels));
    }
    // Hands results to the readout and paints both scopes.
    void settle()
    {
        QCoreApplication::processEvents();
        (void)waveform.grab();
        (void)spectrumScope.grab();
    }

    OutputPin line;
    TSLScope waveform;
    TSLScope spectrumScope;
    TALSpectrum spectrum;
    CountingSink spectra;
    QString readout = QStringLiteral("00000");
};

std::vector<int16_t> repeat(std::initializer_list<int16_t> pattern, size_t count)
{
    std::vector<int16_t> s;
    while (s.size() < count)
        for (int16_t v : pattern) s.push_back(v);
    s.resize(count);
    return s;
}

std::vector<int16_t> noise(size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-32768, 32767);
    std::vector<int16_t> s(count);
    for (auto& v : s) v = int16_t(d(rng));
    return s;
}

// Full-scale cosine exactly at bin 12 (1033.59 Hz).
std::vector<int16_t> bin12(size_t count)
{
    std::vector<int16_t> s(count);
    for (size_t n = 0; n < count; ++n)
        s[n] = int16_t(std::lround(32767 * std::cos(2 * std::numbers::pi * 12 * double(n) / 256)));
    return s;
}

// Decimal digits without sign or leading zero: never "nan", "inf" or "-".
bool isWholeHertz(const QString& text)
{
    static const QRegularExpression kWhole(QStringLiteral("^(0|[1-9][0-9]*)$"));
    return kWhole.match(text).hasMatch();
}

struct SignalCase {
    const char* name;
    std::vector<int16_t> samples;
    const char* reading;  // nullptr: any whole number of hertz of a bin
};

TEST(BadInputTest, ExtremeSignalsGiveADefinedReading)
{
    // clang-format off
    const SignalCase cases[] = {
        // Noise has some strongest bin; which one is the noise's business.
        {"full-scale noise", noise(4096, 1), nullptr},
        // DC never counts and every other bin of a constant is exactly 0.
        {"constant -32768", repeat({-32768}, 1024), "0"},
        {"constant 32767", repeat({32767}, 1024), "0"},
        // Energy at DC and at the unused Nyquist bin only.
        {"alternating -32768/32767", repeat({-32768, 32767}, 1024), "0"},
        // Period 4: bin 64, 5512.5 Hz, halves to even.
        {"extremes in pairs", repeat({-32768, -32768, 32767, 32767}, 1024), "5512"},
        // Every bin equally strong: the first of equal maxima, bin 1.
        {"lone impulse -32768", [] { std::vector<int16_t> s(256); s[0] = -32768; return s; }(), "86"},
    };
    // clang-format on
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        LineMonitor m;
        m.line.sendStart(kLine);
        m.send(c.samples);
        m.settle();
        EXPECT_TRUE(isWholeHertz(m.readout)) << m.readout.toStdString();
        if (c.reading) {
            EXPECT_EQ(m.readout.toStdString(), c.reading);
        }
        EXPECT_EQ(m.spectra.buffers, int(c.samples.size() / 256));
        EXPECT_EQ(m.waveform.channelData().size(), c.samples.size());
    }
}

TEST(BadInputTest, RaggedAndEmptyBuffersAreGatheredWithoutLoss)
{
    const std::vector<int16_t> signal = bin12(1024);
    struct Row {
        const char* name;
        std::vector<size_t> sizes;  // 0: an empty buffer
    };
    const Row rows[] = {
        {"whole", {1024}},
        {"odd sizes", {1, 255, 257, 3, 507, 1}},
        {"one sample at a time, first 300", std::vector<size_t>(300, 1)},
        {"empty buffers between", {0, 100, 0, 0, 500, 0, 424, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LineMonitor m;
        m.line.sendStart(kLine);
        size_t at = 0;
        for (size_t n : r.sizes) {
            m.send(std::span(signal).subspan(at, n));
            at += n;
        }
        m.send(std::span(signal).subspan(at));
        m.settle();
        EXPECT_EQ(m.spectra.buffers, 4) << "every 256 samples make one block, whatever the buffers";
        EXPECT_EQ(m.readout.toStdString(), "1034");
    }
}

TEST(BadInputTest, EmptyBuffersAloneMeasureNothing)
{
    LineMonitor m;
    m.line.sendStart(kLine);
    for (int i = 0; i < 5; ++i) m.send({});
    m.settle();
    EXPECT_EQ(m.spectra.buffers, 0);
    EXPECT_EQ(m.readout.toStdString(), "00000");
}

TEST(BadInputTest, StereoBuffersWithAnOddSampleCountMeasureTheFirstChannel)
{
    // Interleaved: channel 0 the tone, channel 1 full-scale noise; one
    // sample too many, which makes no frame.
    const auto tone = bin12(1024), other = noise(1024, 2);
    std::vector<int16_t> frames;
    for (size_t i = 0; i < tone.size(); ++i) frames.insert(frames.end(), {tone[i], other[i]});
    frames.push_back(-32768);
    LineMonitor m;
    m.line.sendStart({22050, 2, 16});
    m.send(frames, 2);
    m.settle();
    EXPECT_EQ(m.spectra.buffers, 4);
    EXPECT_EQ(m.readout.toStdString(), "1034");
}

struct FormatCase {
    const char* name;
    StreamFormat format;
    const char* reading;  // of samples in pairs of extremes; nullptr: not measured
};

// A stream the measurement cannot read leaves it idle: no spectrum, and the
// readout keeps what it showed before.
TEST(BadInputTest, StartNoticesOfOtherFormatsAreMeasuredOrLeaveTheReadingAlone)
{
    const FormatCase cases[] = {
        {"8-bit", {22050, 1, 8}, nullptr},
        {"32-bit", {22050, 1, 32}, nullptr},
        {"no bits", {22050, 1, 0}, nullptr},
        {"rate 0", {0, 1, 16}, nullptr},
        {"negative rate", {-22050, 1, 16}, nullptr},
        {"rate NaN", {kNaN, 1, 16}, nullptr},
        {"rate infinite", {kInf, 1, 16}, nullptr},
        {"no channels", {22050, 0, 16}, nullptr},
        // Period 4 is a quarter of the rate: bin 64.
        {"44100 Hz", {44100, 1, 16}, "11025"},
        // Channel 0 takes every other sample: extremes alternating, Nyquist.
        {"stereo", {22050, 2, 16}, "0"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        LineMonitor m;
        m.line.sendStart(kLine);
        m.send(bin12(256));
        m.settle();
        ASSERT_EQ(m.readout.toStdString(), "1034");

        m.line.sendStop();
        m.line.sendStart(c.format);
        const auto pairs = repeat({-32768, -32768, 32767, 32767}, 2048);
        m.send(pairs, c.format.channels == 2 ? 2 : 1);
        m.settle();
        EXPECT_TRUE(isWholeHertz(m.readout)) << m.readout.toStdString();
        if (!c.reading) {
            EXPECT_EQ(m.readout.toStdString(), "1034");
            EXPECT_EQ(m.spectra.buffers, 1);
            continue;
        }
        EXPECT_EQ(m.readout.toStdString(), c.reading);
    }
}

}  // namespace
}  // namespace talu::test
