// SPDX-License-Identifier: Apache-2.0
// The console's commands as the operator feels them, on the real window
// (offscreen) over a virtual sound card that is never stepped, so that only
// the console's own work is timed:
//  - a call button's handler entry to block 0 on the device (target: under
//    1 ms);
//  - the longest sequence (the role tone in mode 0, 400 dual blocks, 20 s of
//    sound) from handler entry to its last block on the device;
//  - the longest time the UI thread goes without pumping its messages during
//    that sequence, next to the time one block's synthesis takes: a sequence
//    must pump after every block, so no gap may be much longer than one fill.
#include "console/Unit4.h"
#include "platform/audio/SoundBackend.h"
#include "platform/audio/VirtualSoundCard.h"
#include "platform/ui/Application.h"
#include "tones/Audio.h"
#include "tones/SequenceHost.h"
#include "tones/Synthesis.h"

#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace talu::platform::audio;
using Clock = std::chrono::steady_clock;

double usBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// Passes every call to the card's device and notes when tone blocks were
// written. The tone output writes on the UI thread only, and only the UI
// thread reads the notes.
class TimedWaveOut final : public WaveOut {
public:
    TimedWaveOut(std::unique_ptr<WaveOut> inner, std::vector<Clock::time_point>* writes)
        : m_inner(std::move(inner)), m_writes(writes)
    {}

    uint32_t open(const PcmFormat& f, DoneHandler h) override { return m_inner->open(f, std::move(h)); }
    uint32_t prepare(WaveHeader* h) override { return m_inner->prepare(h); }
    uint32_t unprepare(WaveHeader* h) override { return m_inner->unprepare(h); }
    uint32_t write(WaveHeader* h) override
    {
        const uint32_t r = m_inner->write(h);
        if (m_writes) m_writes->push_back(Clock::now());
        return r;
    }
    uint32_t pause() override { return m_inner->pause(); }
    uint32_t restart() override { return m_inner->restart(); }
    uint32_t reset() override { return m_inner->reset(); }
    uint32_t close() override { return m_inner->close(); }
    bool isOpen() const override { return m_inner->isOpen(); }
    bool lost() const override { return m_inner->lost(); }

private:
    std::unique_ptr<WaveOut> m_inner;
    std::vector<Clock::time_point>* m_writes;
};

class TimedBackend final : public SoundBackend {
public:
    std::unique_ptr<WaveOut> createWaveOut(const StreamInfo& info) override
    {
        return std::make_unique<TimedWaveOut>(m_card->createWaveOut(info),
                                              info.mediaName == "Tone output" ? &toneWrites : nullptr);
    }
    std::unique_ptr<WaveIn> createWaveIn(const StreamInfo& info) override { return m_card->createWaveIn(info); }

    std::vector<Clock::time_point> toneWrites;

private:
    std::shared_ptr<VirtualSoundCard> m_card = VirtualSoundCard::create();
};

// Notes when each message pump of a sequence begins and ends, around the
// window's own host.
class TimedHost final : public talu::tones::SequenceHost {
public:
    explicit TimedHost(talu::tones::SequenceHost& inner) : m_inner(inner) {}
    void beginSequence() override { m_inner.beginSequence(); }
    void endSequence() override { m_inner.endSequence(); }
    void processMessages() override
    {
        pumps.push_back({Clock::now(), {}});
        m_inner.processMessages();
        pumps.back().end = Clock::now();
    }
    void setDisplayText(const std::string& text) override { m_inner.setDisplayText(text); }

    struct Pump {
        Clock::time_point begin, end;
    };
    std::vector<Pump> pumps;

private:
    talu::tones::SequenceHost& m_inner;
};

std::shared_ptr<TimedBackend> g_backend;
talu::console::TForm1* g_form = nullptr;

// Argument 0: the previous call has finished (the device is idle); 1: its
// 30 blocks are still queued and the new call resets the device first.
void BM_CallButtonClickToFirstBlockQueued(benchmark::State& state)
{
    g_form->FreeButton37Click(g_form->FreeButton37);  // mode 0: call 5 is 30 blocks
    const bool previousQueued = state.range(0) != 0;
    double worst = 0;
    for (auto _ : state) {
        if (!previousQueued) {
            state.PauseTiming();
            talu::tones::WaveOutHandle->reset();
            state.ResumeTiming();
        }
        g_backend->toneWrites.clear();
        const auto entry = Clock::now();
        g_form->FreeButton1Click(g_form->FreeButton5);
        if (g_backend->toneWrites.empty()) {
            state.SkipWithError("the call queued nothing");
            break;
        }
        const double us = usBetween(entry, g_backend->toneWrites.front());
        worst = std::max(worst, us);
        state.SetIterationTime(us / 1e6);
    }
    state.counters["worst_us"] = worst;
    state.SetLabel("target under 1000 us");
}
BENCHMARK(BM_CallButtonClickToFirstBlockQueued)
    ->ArgName("previous_queued")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_RoleToneFullyQueued(benchmark::State& state)
{
    g_form->FreeButton37Click(g_form->FreeButton37);
    constexpr double kSoundMs = 400 * 1103 * 1000.0 / 22050.0;  // 20009.07 ms
    double worst = 0;
    for (auto _ : state) {
        g_backend->toneWrites.clear();
        const auto entry = Clock::now();
        g_form->FreeButton33Click(g_form->FreeButton33);
        if (g_backend->toneWrites.size() != 400) {
            state.SkipWithError("the role tone did not queue 400 blocks");
            break;
        }
        const double ms = usBetween(entry, g_backend->toneWrites.back()) / 1000.0;
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_ms"] = worst;
    state.counters["worst_share_of_sound"] = worst / kSoundMs;
    state.SetLabel("against 20009 ms of sound");
}
BENCHMARK(BM_RoleToneFullyQueued)->UseManualTime()->Unit(benchmark::kMillisecond);

// Gaps: handler entry to the first pump, each pump's end to the next pump's
// start, the last pump's end to the handler's return. A zero timer counts
// the passes in which queued events were really served. Each run starts
// while the previous run's 400 blocks are still queued, as a second click
// on a sounding role tone does.
void BM_RoleToneLongestTimeWithoutPumping(benchmark::State& state)
{
    g_form->FreeButton37Click(g_form->FreeButton37);
    TimedHost host(*talu::tones::CurrentSequenceHost());
    talu::tones::SequenceHost* windowHost = talu::tones::CurrentSequenceHost();
    talu::tones::SetSequenceHost(&host);
    int timerFires = 0;
    QTimer zero;
    zero.setInterval(0);
    QObject::connect(&zero, &QTimer::timeout, [&timerFires] { ++timerFires; });

    // Where the longest gap lies: before the first block is pumped (the
    // device reset of the previous sequence and block 0), between blocks,
    // or after the last block (the display text).
    double worstEntry = 0, worstBetween = 0, worstExit = 0, betweenSum = 0;
    size_t between = 0, pumps = 0;
    for (auto _ : state) {
        host.pumps.clear();
        zero.start();
        const auto entry = Clock::now();
        g_form->FreeButton33Click(g_form->FreeButton33);
        const auto exit = Clock::now();
        zero.stop();
        if (host.pumps.size() != 400) {
            state.SkipWithError("the role tone did not pump once per block");
            break;
        }
        worstEntry = std::max(worstEntry, usBetween(entry, host.pumps.front().begin));
        for (size_t i = 1; i < host.pumps.size(); ++i) {
            const double us = usBetween(host.pumps[i - 1].end, host.pumps[i].begin);
            worstBetween = std::max(worstBetween, us);
            betweenSum += us;
            ++between;
        }
        worstExit = std::max(worstExit, usBetween(host.pumps.back().end, exit));
        pumps += host.pumps.size();
        state.SetIterationTime(usBetween(entry, exit) / 1e6);
    }
    talu::tones::SetSequenceHost(windowHost);

    // One dual block's synthesis alone, over the role tone's 400 blocks.
    using namespace talu::tones;
    double fillWorst = 0, fillSum = 0;
    CurrentFrequency = 1400;
    SampleCounter = 0;
    for (int32_t b = 0; b < kToneBlockCount; ++b) {
        const auto t = Clock::now();
        FillDualToneBlock(b);
        const double us = usBetween(t, Clock::now());
        fillWorst = std::max(fillWorst, us);
        fillSum += us;
        SampleCounter += talu::calls::kBlockSamples;
    }
    const double fillMean = fillSum / kToneBlockCount;
    state.counters["entry_gap_worst_us"] = worstEntry;
    state.counters["block_gap_worst_us"] = worstBetween;
    state.counters["block_gap_mean_us"] = between ? betweenSum / double(between) : 0;
    state.counters["exit_gap_worst_us"] = worstExit;
    state.counters["fill_mean_us"] = fillMean;
    state.counters["fill_worst_us"] = fillWorst;
    state.counters["block_gap_worst_per_fill"] = worstBetween / fillMean;
    state.counters["pumps_per_seq"] = double(pumps) / double(state.iterations());
    state.counters["timer_passes_per_seq"] = double(timerFires) / double(state.iterations());
}
BENCHMARK(BM_RoleToneLongestTimeWithoutPumping)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    talu::platform::ui::TApplication app(argc, argv);
    app.setTitle(QStringLiteral("TALU"));
    g_backend = std::make_shared<TimedBackend>();
    SoundBackend::install(g_backend);

    int code = 0;
    {
        auto form = std::make_unique<talu::console::TForm1>();
        form->show();
        QCoreApplication::processEvents();
        g_form = form.get();
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            code = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
        }
        benchmark::Shutdown();
        g_form = nullptr;
    }
    SoundBackend::install(nullptr);
    g_backend.reset();
    return code;
}
