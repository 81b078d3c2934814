// SPDX-License-Identifier: Apache-2.0
// Latency of the tone output on a real PulseAudio server: a private daemon
// whose null sink has rewinds on (argument 1, as a real card has) or off
// (argument 0, as a sink that cannot take back what it rendered), recorded
// from its monitor in this process with 5 ms fragments (fragment_ms 5), or
// with the 46 ms fragments of the console's line monitor (46), which then
// sets the sink's period while the output is idle.
//
// FirstSound: from write() of one block on an idle, uncorked tone output to
// the arrival of the first recorded chunk that holds a non-zero sample. With
// press_ms > 0 the output was told to expect sound (expectSound(), as the
// window does on the press of a call button) that long before the write, as
// a human click holds the button; with 0 the write comes unannounced, after
// any earlier expectation has run out.
// ResetToSilence: from reset() on a playing tone output to the arrival of
// the first recorded chunk that holds silence after the last tone sample.
// Both are upper bounds: they include the monitor's delivery (the null sink
// renders in blocks of a few ms, the recorder's fragments are 5 ms). A sink
// without rewinds hands its monitor what it renders up to one sink latency
// ahead of playing it, so its figures read early by up to that much.

#include "platform/audio/PcmFormat.h"
#include "platform/audio/PulseBackend.h"
#include "support/PulseDaemon.h"
#include "support/PulseNoticeLog.h"
#include "support/PulseRecorder.h"
#include "support/PulseSignal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numbers>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace talu::platform::audio;
using talu::test::PulseDaemon;
using talu::test::PulseNoticeLog;
using talu::test::PulseRecorder;

constexpr PcmFormat kFormat{22050, 1, 16};
constexpr size_t kBlockFrames = 1103;

struct Rig {
    bool rewinds;
    int fragmentMs;
    PulseDaemon daemon;
    std::shared_ptr<PulseBackend> backend;
    PulseRecorder recorder;
    std::unique_ptr<WaveOut> out;
    PulseNoticeLog log;
    std::vector<std::vector<char>> memory;
    std::vector<WaveHeader> headers;
    bool ready = false;

    Rig(bool withRewinds, int fragment)
        : rewinds(withRewinds), fragmentMs(fragment), daemon(PulseDaemon::Options{withRewinds})
    {
        if (!daemon.start()) {
            std::fprintf(stderr, "no private daemon: %s\n", daemon.lastError().c_str());
            return;
        }
        backend = PulseBackend::create();
        out = backend->createWaveOut({"Tone output", "production"});
        if (out->open(kFormat, log.handler()) != kResultOk) return;
        if (!recorder.start("line.monitor", std::chrono::milliseconds(fragmentMs)) || !recorder.waitForFrames(1, 5s))
            return;
        // Starts at its peak, so the very first sample is audible.
        const auto tone = talu::test::sineSamples(1000.0, 0.85, 40 * kBlockFrames, 22050, 0, std::numbers::pi / 2);
        for (size_t i = 0; i < 40; ++i)
            memory.push_back(
                talu::test::toBytes(std::span<const int16_t>(tone).subspan(i * kBlockFrames, kBlockFrames)));
        headers.resize(memory.size());
        for (size_t i = 0; i < memory.size(); ++i) {
            headers[i].lpData = memory[i].data();
            headers[i].dwBufferLength = uint32_t(memory[i].size());
            out->prepare(&headers[i]);
        }
        ready = true;
    }

    ~Rig()
    {
        if (out) {
            out->reset();
            out->close();
        }
    }

    // Until the line has been silent for a while and the output is idle.
    bool waitForQuiet()
    {
        return recorder.waitUntil(
            [](const std::vector<int16_t>& s) {
                const auto last = talu::test::lastNonZero(s);
                return s.size() > (last ? *last : 0) + 4410;
            },
            3s);
    }
};

// One daemon at a time: the rig of the other kind of sink goes first.
Rig& rig(const benchmark::State& state)
{
    const bool rewinds = state.range(0) != 0;
    const int fragmentMs = int(state.range(1));
    static std::unique_ptr<Rig> r;
    if (!r || r->rewinds != rewinds || r->fragmentMs != fragmentMs) {
        r.reset();
        r = std::make_unique<Rig>(rewinds, fragmentMs);
    }
    return *r;
}

double secondsBetween(PulseRecorder::Clock::time_point a, PulseRecorder::Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void FirstSound(benchmark::State& state)
{
    Rig& r = rig(state);
    if (!r.ready) return state.SkipWithError("no private sound server");
    const auto press = std::chrono::milliseconds(state.range(2));
    // An expectation left by the rows before runs out first.
    if (press == 0ms) std::this_thread::sleep_for(2s);
    for (auto _ : state) {
        if (!r.waitForQuiet()) return state.SkipWithError("the line did not go quiet");
        if (press > 0ms) {
            r.out->expectSound();
            std::this_thread::sleep_for(press);
        }
        const size_t from = r.recorder.frames();
        const auto t0 = PulseRecorder::Clock::now();
        r.out->write(&r.headers[0]);
        std::optional<size_t> first;
        r.recorder.waitUntil([&](const auto& s) { return (first = talu::test::firstNonZero(s, from)).has_value(); },
                             2s);
        const auto arrival = first ? r.recorder.arrivalOf(*first) : std::nullopt;
        if (!arrival) return state.SkipWithError("the block was not heard");
        state.SetIterationTime(std::max(0.0, secondsBetween(t0, arrival->time)));
        r.out->reset();
    }
}

void ResetToSilence(benchmark::State& state)
{
    Rig& r = rig(state);
    if (!r.ready) return state.SkipWithError("no private sound server");
    for (auto _ : state) {
        if (!r.waitForQuiet()) return state.SkipWithError("the line did not go quiet");
        const size_t from = r.recorder.frames();
        for (auto& h : r.headers) r.out->write(&h);
        if (!r.recorder.waitUntil([&](const auto& s) { return talu::test::firstNonZero(s, from).has_value(); }, 2s))
            return state.SkipWithError("the tone was not heard");
        r.recorder.waitForMoreFrames(22050 / 5, 1s);
        const auto t0 = PulseRecorder::Clock::now();
        r.out->reset();
        std::optional<size_t> last;
        r.recorder.waitUntil(
            [&](const std::vector<int16_t>& s) {
                last = talu::test::lastNonZero(s);
                return last && s.size() > *last + 441;
            },
            2s);
        const auto arrival = last ? r.recorder.arrivalOf(*last + 1) : std::nullopt;
        if (!arrival) return state.SkipWithError("no silence after reset");
        state.SetIterationTime(std::max(0.0, secondsBetween(t0, arrival->time)));
    }
}

double worst(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

// clang-format off
BENCHMARK(FirstSound)->ArgNames({"rewinds", "fragment_ms", "press_ms"})->ArgsProduct({{0, 1}, {5, 46}, {0, 40, 80}})->UseManualTime()->Iterations(1)->Repetitions(9)
    ->ComputeStatistics("max", worst)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ResetToSilence)->ArgNames({"rewinds", "fragment_ms"})->ArgsProduct({{0, 1}, {5, 46}})->UseManualTime()->Iterations(1)->Repetitions(9)
    ->ComputeStatistics("max", worst)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
// clang-format on

}  // namespace

BENCHMARK_MAIN();
