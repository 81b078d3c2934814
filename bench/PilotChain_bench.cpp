// SPDX-License-Identifier: Apache-2.0
// Cost of the pilot chain against its real-time budget: one 1024-frame
// buffer every 46.44 ms, and a timer tick every 1 ms.

#include "platform/audio/ManualTimer.h"
#include "platform/audio/PeriodicTimer.h"
#include "platform/audio/VirtualSoundCard.h"
#include "platform/components/ALAudioOut.h"
#include "platform/components/ALChannelMerger.h"
#include "platform/components/ALSignalGen.h"
#include "platform/components/ToneRoutine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace talu::platform::audio;
using namespace talu::platform::components;

namespace {

void BM_MakeTone(benchmark::State& state)
{
    std::vector<int16_t> buffer(1024);
    float phase = 0.0f;
    const auto ratio = float(3300.0 / 22050.0);
    for (auto _ : state) {
        makeTone(buffer, 20000, ratio, phase);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
}
BENCHMARK(BM_MakeTone);

// One buffer through generator, merger and output onto the virtual card,
// with the clock thread and the completion thread handing it on.
void BM_ChainPerBuffer(benchmark::State& state)
{
    auto card = VirtualSoundCard::create();
    auto timer = std::make_shared<ManualTimer>();
    SoundBackend::install(card);
    PeriodicTimer::install(timer);
    {
        TALSignalGen gen;
        TALChannelMerger merger;
        TALAudioOut out;
        gen.setFrequency(3300.0);
        gen.setAmplitude(20000);
        out.setMediaName("Pilot tone");
        gen.outputPin().connect(merger.inputPin(0));
        merger.outputPin().connect(out.inputPin());
        gen.setEnabled(true);
        out.setEnabled(true);
        timer->tick(326);  // past the prefill
        gen.waitIdle();

        uint64_t made = 7;
        for (auto _ : state) {
            // Tick up to the next buffer's tick, so that buffers come at the
            // generator's true rate and the card takes one per iteration.
            ++made;
            timer->tick(uint64_t(double(made) * 46.4399) + 1 - timer->ticks());
            gen.waitIdle();
            card->step(1024);
            out.waitIdle();
        }
        state.counters["underruns"] = double(out.underruns());
        state.counters["in_flight"] = double(out.buffersInFlight());
        gen.setEnabled(false);
        out.setEnabled(false);
    }
    PeriodicTimer::install(nullptr);
    SoundBackend::install(nullptr);
}
BENCHMARK(BM_ChainPerBuffer)->Unit(benchmark::kMicrosecond);

// The real timer's achieved period and its worst gap between ticks.
void BM_RealTimerPeriod(benchmark::State& state)
{
    constexpr int kTicks = 500;
    for (auto _ : state) {
        auto timer = std::make_shared<RealPeriodicTimer>();
        std::mutex mutex;
        std::condition_variable done;
        std::vector<std::chrono::steady_clock::time_point> at;
        at.reserve(kTicks);
        auto sub = PeriodicTimer::subscribe(timer, [&] {
            std::lock_guard lock(mutex);
            if (at.size() < kTicks) at.push_back(std::chrono::steady_clock::now());
            if (at.size() == kTicks) done.notify_all();
        });
        {
            std::unique_lock lock(mutex);
            done.wait_for(lock, std::chrono::seconds(5), [&] { return at.size() == kTicks; });
        }
        sub.reset();
        double worst = 0;
        for (size_t i = 1; i < at.size(); ++i)
            worst = std::max(worst, std::chrono::duration<double, std::micro>(at[i] - at[i - 1]).count());
        const double mean = std::chrono::duration<double, std::micro>(at.back() - at.front()).count()
                            / double(at.size() - 1);
        state.counters["period_us"] = mean;
        state.counters["worst_gap_us"] = worst;
    }
}
BENCHMARK(BM_RealTimerPeriod)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
