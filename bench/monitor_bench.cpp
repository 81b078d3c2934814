// SPDX-License-Identifier: Apache-2.0
// The monitor's cost per capture buffer: each 1024-frame buffer (46.4 ms of
// signal at 22050 Hz) must be measured well within its own duration; the
// target is under 20 us for the measurement and a scope-like copy.
#include "monitor/ALSpectrum.h"
#include "monitor/FrequencyText.h"
#include "platform/dsp/RealFft.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>
#include <vector>

namespace {

using talu::monitor::TALSpectrum;
using talu::platform::components::InputPin;
using talu::platform::components::StreamBuffer;
using talu::platform::components::StreamFormat;

constexpr double kBufferSeconds = 1024.0 / 22050.0;  // 46.44 ms

std::vector<int16_t> lineSignal(size_t frames)
{
    std::vector<int16_t> s(frames);
    uint32_t noise = 12345;
    for (size_t n = 0; n < frames; ++n) {
        noise = noise * 1664525u + 1013904223u;
        const double hiss = double(int32_t(noise >> 16) - 32768) / 32.0;
        s[n] = int16_t(std::nearbyint(12000 * std::sin(2 * std::numbers::pi * 1207.0 * double(n) / 22050.0) + hiss));
    }
    return s;
}

// Takes a copy under a short lock, as the spectrum scope does.
class CopyingSink final : public InputPin {
public:
    void streamStart(const StreamFormat&) override {}
    void streamBuffer(const StreamBuffer& b) override
    {
        std::lock_guard lock(m_mutex);
        m_copy.assign(b.doubles().begin(), b.doubles().end());
    }
    void streamStop() override {}

private:
    std::mutex m_mutex;
    std::vector<double> m_copy;
};

void BM_TransformAndMagnitudesOfOneBlock(benchmark::State& state)
{
    talu::platform::dsp::RealFft<double> fft(256);
    const auto pcm = lineSignal(256);
    const std::vector<double> block(pcm.begin(), pcm.end());
    std::vector<std::complex<double>> X(fft.bins());
    std::vector<double> m(128);
    for (auto _ : state) {
        fft.transform(block, X);
        talu::platform::dsp::magnitudes<double>(X, m);
        benchmark::DoNotOptimize(m.data());
    }
}
BENCHMARK(BM_TransformAndMagnitudesOfOneBlock);

// One capture buffer through the measurement: four blocks, each with its
// transform, magnitudes, spectrum copy, peak search and hand-off. Only the
// delivery is timed; the UI side of the hand-off runs between iterations.
void BM_SpectrumOfOneCaptureBuffer(benchmark::State& state)
{
    TALSpectrum spectrum;
    CopyingSink scope;
    spectrum.outputPin(0).connect(scope);
    QString readout;
    spectrum.OnFrequencyResult = [&readout](QObject*, int, double f, double) {
        readout = talu::monitor::frequencyText(f);
    };
    spectrum.inputPin().streamStart({22050.0, 1, 16});
    const auto buffer = lineSignal(1024);
    const StreamBuffer item(std::span<const int16_t>(buffer), 1);

    double total = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        spectrum.inputPin().streamBuffer(item);
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - begin).count();
        state.SetIterationTime(seconds);
        total += seconds;
        QCoreApplication::sendPostedEvents();
    }
    spectrum.inputPin().streamStop();
    const double perBuffer = total / double(state.iterations());
    state.counters["us_per_buffer"] = perBuffer * 1e6;
    state.counters["share_of_46.4ms"] = perBuffer / kBufferSeconds;
    state.SetLabel("target under 20 us; readout " + readout.toStdString());
}
BENCHMARK(BM_SpectrumOfOneCaptureBuffer)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
