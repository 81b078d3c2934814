// SPDX-License-Identifier: Apache-2.0
// The cost of one repaint of the console's two scopes with a live trace: a
// whole paint (background, graticule, labels and trace, as every repaint
// did before the background was cached) against a repaint over the cached
// background, at the console's sizes, into an image of the window's pixel
// format. Runs on the offscreen platform.
#include "platform/ui/Scope.h"
#include "platform/ui/ScopePainter.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <vector>

namespace {

using namespace talu::platform::ui;
using talu::platform::components::OutputPin;
using talu::platform::components::StreamBuffer;

struct Scene {
    TScopeSettings settings;
    QSize size;
    std::vector<double> values;
};

// A 1000 Hz line at a third of full scale, and its spectrum's shape.
Scene waveform()
{
    Scene s{{}, {300, 167}, std::vector<double>(1024)};
    s.settings.XAxis.Visible = false;
    s.settings.YAxis.Visible = false;
    for (size_t i = 0; i < s.values.size(); ++i)
        s.values[i] = std::round(10000 * std::sin(2 * M_PI * 1000 * double(i) / 22050.0));
    return s;
}

Scene spectrum()
{
    Scene s{{}, {311, 169}, std::vector<double>(128)};
    s.settings.XAxis.TicksMode = atmFrequency;
    s.settings.YAxis.Visible = false;
    for (size_t i = 1; i < s.values.size(); ++i) s.values[i] = 1.2e6 / (1 + std::abs(double(i) - 11.6) * 40);
    return s;
}

void BM_WholePaint(benchmark::State& state, Scene (*make)())
{
    const Scene s = make();
    QImage target(s.size, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&target);
        paintScope(p, QRect(QPoint(0, 0), s.size), s.settings, s.values, 22050);
    }
}

void BM_CachedRepaint(benchmark::State& state, Scene (*make)())
{
    const Scene s = make();
    TSLScope scope;
    OutputPin source;
    source.connect(scope.inputPin());
    scope.setSettings(s.settings);
    scope.resize(s.size);
    source.sendStart({22050, 1, 64});
    source.sendBuffer(StreamBuffer(s.values, 1));
    QImage target(s.size, QImage::Format_RGB32);
    for (auto _ : state) scope.render(&target);
    state.counters["backgrounds"] = scope.backgroundPaints();
}

BENCHMARK_CAPTURE(BM_WholePaint, waveform, waveform)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CachedRepaint, waveform, waveform)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WholePaint, spectrum, spectrum)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CachedRepaint, spectrum, spectrum)->Unit(benchmark::kMicrosecond);

}  // namespace
