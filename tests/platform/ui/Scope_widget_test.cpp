// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/Scope.h"
#include "support/Eventually.h"

#include "platform/ui/ScopePainter.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <thread>

using namespace talu::platform::ui;
using talu::platform::components::OutputPin;
using talu::platform::components::StreamBuffer;
using talu::platform::components::StreamFormat;

namespace talu::test {
namespace {

using namespace std::chrono_literals;

constexpr StreamFormat kCapture{22050, 1, 16};

class ScopeTest : public ::testing::Test {
protected:
    TSLScope scope;
    OutputPin source;
    void SetUp() override { source.connect(scope.inputPin()); }

    // Runs f on another thread, as the capture thread would, and waits for it.
    template <class F>
    void onOtherThread(F f)
    {
        std::thread t(f);
        t.join();
    }
};

TEST_F(ScopeTest, BufferFromAnotherThreadIsCopiedAndRepaintedOnceOnTheUiThread)
{
    std::vector<int16_t> samples{-32768, -1, 0, 1, 32767};
    onOtherThread([&] {
        source.sendStart(kCapture);
        source.sendBuffer(StreamBuffer(samples, 1));
        samples.assign(samples.size(), 7);  // the sender reuses its memory
    });
    EXPECT_EQ(scope.channelData(), (std::vector<double>{-32768, -1, 0, 1, 32767}));
    EXPECT_DOUBLE_EQ(scope.sampleRate(), 22050);
    EXPECT_TRUE(scope.isRepaintPending());
    EXPECT_EQ(scope.deliveryRepaints(), 0) << "nothing runs on the UI thread until its loop does";

    QCoreApplication::processEvents();
    EXPECT_EQ(scope.deliveryRepaints(), 1);
    EXPECT_FALSE(scope.isRepaintPending());
}

TEST_F(ScopeTest, BurstOfDeliveriesCoalescesIntoOneRepaintShowingTheNewest)
{
    onOtherThread([&] {
        source.sendStart(kCapture);
        for (int16_t i = 0; i < 50; ++i) {
            const std::vector<int16_t> samples(1024, i);
            source.sendBuffer(StreamBuffer(samples, 1));
        }
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(scope.deliveryRepaints(), 1);
    EXPECT_EQ(scope.channelData(), std::vector<double>(1024, 49));

    const std::vector<int16_t> more(1024, 3);
    onOtherThread([&] { source.sendBuffer(StreamBuffer(more, 1)); });
    QCoreApplication::processEvents();
    EXPECT_EQ(scope.deliveryRepaints(), 2) << "a delivery after the repaint schedules another";
}

TEST_F(ScopeTest, DoubleBuffersFirstChannelAndStartNotice)
{
    const std::vector<double> spectrum{0, 12.5, 3e6};
    source.sendStart({22050, 1, 64});
    source.sendBuffer(StreamBuffer(spectrum, 1));
    EXPECT_EQ(scope.channelData(), spectrum);

    const std::vector<int16_t> stereo{1, -1, 2, -2, 3, -3};
    source.sendBuffer(StreamBuffer(stereo, 2));
    EXPECT_EQ(scope.channelData(), (std::vector<double>{1, 2, 3}));

    source.sendStart({44100, 1, 16});
    EXPECT_TRUE(scope.channelData().empty()) << "a new stream starts empty";
    EXPECT_DOUBLE_EQ(scope.sampleRate(), 44100);
    EXPECT_THROW(scope.inputPin(1), std::out_of_range);
}

// A sender hammering the pin while the UI thread repaints; meant for the
// thread sanitizer as much as for the result.
TEST_F(ScopeTest, DeliveriesWhileTheUiThreadPaints)
{
    scope.resize(300, 167);
    scope.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scope));
    std::atomic<bool> done{false};
    std::thread capture([&] {
        source.sendStart(kCapture);
        std::vector<int16_t> samples(1024);
        for (int n = 0; n < 200; ++n) {
            std::iota(samples.begin(), samples.end(), int16_t(n));
            source.sendBuffer(StreamBuffer(samples, 1));
        }
        done = true;
    });
    while (!done) {
        QCoreApplication::processEvents();
        scope.repaint();
    }
    capture.join();
    QCoreApplication::processEvents();
    EXPECT_GE(scope.deliveryRepaints(), 1);
    EXPECT_LE(scope.deliveryRepaints(), 201);
    EXPECT_EQ(scope.channelData().front(), 199);
    EXPECT_EQ(scope.channelData().back(), 199 + 1023);
}

// A delivery right after a paint waits for the end of the screen's frame
// and is then painted without any further delivery.
TEST_F(ScopeTest, DeliveryWithinAFrameOfThePaintIsPaintedAtTheFrameEnd)
{
    scope.resize(300, 167);
    scope.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scope));
    const std::vector<int16_t> first(1024, 100), second(1024, 200);
    onOtherThread([&] {
        source.sendStart(kCapture);
        source.sendBuffer(StreamBuffer(first, 1));
    });
    const int before = scope.paints();
    ASSERT_TRUE(eventually([&] { return scope.paints() > before; }, 2s, WhileWaiting::ProcessEvents));

    onOtherThread([&] { source.sendBuffer(StreamBuffer(second, 1)); });
    const int painted = scope.paints();
    EXPECT_TRUE(eventually([&] { return scope.paints() > painted; }, 2s, WhileWaiting::ProcessEvents))
        << "the deferred delivery was never painted";
    EXPECT_EQ(scope.deliveryRepaints(), 2);
}

// A silent line sends the same buffer over and over; only a change, or a
// paint that left part of the control showing older data, is repainted.
TEST_F(ScopeTest, DeliveryEqualToTheLastWholePaintIsNotRepainted)
{
    scope.resize(300, 167);
    scope.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scope));
    const std::vector<int16_t> silence(1024, 0), tone(1024, 300);
    const auto deliverAndSettle = [&](const std::vector<int16_t>& samples) {
        const int runs = scope.deliveryRepaints();
        onOtherThread([&] { source.sendBuffer(StreamBuffer(samples, 1)); });
        EXPECT_TRUE(eventually([&] { return scope.deliveryRepaints() > runs; }, 2s, WhileWaiting::ProcessEvents));
        QTest::qWait(50);  // past the frame cap, and any paint it asked for
    };
    onOtherThread([&] { source.sendStart(kCapture); });
    deliverAndSettle(silence);
    const int painted = scope.paints();
    ASSERT_GT(painted, 0);

    deliverAndSettle(silence);
    deliverAndSettle(silence);
    EXPECT_EQ(scope.paints(), painted) << "the same silence was painted again";

    deliverAndSettle(tone);
    EXPECT_GT(scope.paints(), painted) << "a change was not painted";

    // The tone arrives, but only a corner is painted before its repaint
    // runs: the rest of the control still shows silence.
    deliverAndSettle(silence);
    const int beforeCorner = scope.paints();
    onOtherThread([&] { source.sendBuffer(StreamBuffer(tone, 1)); });
    scope.repaint(QRect(0, 0, 10, 10));
    ASSERT_EQ(scope.paints(), beforeCorner + 1);
    EXPECT_TRUE(eventually([&] { return scope.paints() > beforeCorner + 1; }, 2s, WhileWaiting::ProcessEvents))
        << "a partial paint left older data on screen";
}

struct Pixels {
    QImage image;
    QColor at(int x, int y) const { return image.pixelColor(x, y); }
};

TScopeSettings waveformSettings()
{
    TScopeSettings s;
    s.XAxis.Visible = false;
    s.YAxis.Visible = false;
    s.YAxis.AutoScaling = false;
    return s;
}

TEST_F(ScopeTest, EmptyPlotShowsBackgroundGridAndZeroLine)
{
    scope.setSettings(waveformSettings());
    scope.resize(301, 201);
    const Pixels p{scope.grab().toImage()};
    EXPECT_EQ(p.at(15, 15), QColor(192, 220, 192)) << "clMoneyGreen background";
    EXPECT_EQ(p.at(30, 15), QColor(0, 128, 0)) << "a vertical grid line every tenth";
    EXPECT_EQ(p.at(15, 100), QColor(255, 255, 255)) << "zero line across the middle";
}

TEST_F(ScopeTest, ChannelIsDrawnInItsColourAtItsValue)
{
    scope.setSettings(waveformSettings());
    scope.resize(301, 201);
    // 1024 values at +500: half way up the upper half, the whole width.
    const std::vector<int16_t> samples(1024, 500);
    source.sendBuffer(StreamBuffer(samples, 1));
    const Pixels p{scope.grab().toImage()};
    EXPECT_EQ(p.at(15, 50), QColor(255, 0, 0));
    EXPECT_EQ(p.at(285, 50), QColor(255, 0, 0));
    EXPECT_EQ(p.at(15, 100), QColor(255, 255, 255)) << "zero line still shown";
}

TEST_F(ScopeTest, SpectrumSpreadsItsValuesOverHalfTheSampleRate)
{
    TScopeSettings s = waveformSettings();
    s.XAxis.TicksMode = atmFrequency;
    scope.setSettings(s);
    scope.resize(301, 201);
    // 128 values, the upper half at +500: the line steps up half way across.
    std::vector<double> spectrum(128, 0);
    std::fill(spectrum.begin() + 64, spectrum.end(), 500);
    source.sendStart({22050, 1, 64});
    source.sendBuffer(StreamBuffer(spectrum, 1));
    const Pixels p{scope.grab().toImage()};
    EXPECT_EQ(p.at(140, 100), QColor(255, 0, 0));
    EXPECT_EQ(p.at(160, 50), QColor(255, 0, 0));
    EXPECT_EQ(p.at(220, 50), QColor(255, 0, 0));
}

// The picture a repaint gives over the cached background is the one a
// whole paint gives, pixel for pixel, at scale 1 and 2, as the data, its Y
// range and the size change; the background is painted again only when its
// range or size changes.
struct CacheCase {
    const char* name;
    bool spectrum;  // the frequency axis with labels, as the console's spectrum
    qreal scale;
};

struct CacheStep {
    const char* what;
    double amplitude;
    QSize size;
    bool newBackground;
};

TScopeSettings spectrumSettings()
{
    TScopeSettings s;
    s.XAxis.TicksMode = atmFrequency;
    s.YAxis.Visible = false;
    return s;
}

std::vector<double> traceValues(bool spectrum, double amplitude)
{
    std::vector<double> v(spectrum ? 128 : 1024);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = spectrum ? (i == 0 ? 0 : amplitude * 10 / (1 + std::abs(double(i) - 12)))
                        : std::round(amplitude * std::sin(double(i) * 0.34));
    return v;
}

QImage rendered(QWidget& w, qreal scale)
{
    QImage image(w.size() * int(scale), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    w.render(&image);
    return image;
}

QImage paintedWhole(const TScopeSettings& s, QSize size, qreal scale, const std::vector<double>& values)
{
    QImage image(size * int(scale), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    paintScope(p, QRect(QPoint(0, 0), size), s, values, 22050);
    return image;
}

TEST_F(ScopeTest, RepaintOverTheCachedBackgroundIsAWholePaint)
{
    // clang-format off
    const CacheCase cases[] = {
        {"waveform", false, 1}, {"waveform", false, 2}, {"spectrum", true, 1}, {"spectrum", true, 2}};
    // clang-format on
    const CacheStep steps[] = {
        {"first trace", 700, {300, 167}, true},
        {"next trace, same range", 950, {300, 167}, false},
        {"trace beyond the range", 1500, {300, 167}, true},
        {"resized", 1500, {311, 169}, true},
    };
    for (const CacheCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(int(c.scale)));
        TSLScope cached;
        OutputPin feed;
        feed.connect(cached.inputPin());
        const TScopeSettings settings = c.spectrum ? spectrumSettings() : TScopeSettings{};
        cached.setSettings(settings);
        feed.sendStart({22050, 1, c.spectrum ? 64u : 16u});
        int backgrounds = 0;
        for (const CacheStep& step : steps) {
            SCOPED_TRACE(step.what);
            const auto values = traceValues(c.spectrum, step.amplitude);
            feed.sendBuffer(StreamBuffer(values, 1));
            cached.resize(step.size);
            const QImage got = rendered(cached, c.scale);
            EXPECT_TRUE(got == paintedWhole(settings, step.size, c.scale, values));
            backgrounds += step.newBackground;
            EXPECT_EQ(cached.backgroundPaints(), backgrounds);
        }
    }
}

}  // namespace
}  // namespace talu::test
