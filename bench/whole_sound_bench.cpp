// SPDX-License-Identifier: Apache-2.0
// Whole sound from the running console on a real sound server, near or far,
// idle or busy: the real window on the offscreen platform plays calls, a role
// tone cut off by a call, the pilot keyed for 3 s and a role tone cut off by
// closing the window, while this process records the null sink's monitor
// over the daemon's local socket. Everything is read back from the
// recording:
//
//   first_ms       click on a call button (its release) to its first sound
//                  (median of 5; first_max_ms the worst)
//   calls_whole    of the 5 calls, those heard sample for sample, no gap
//   call_gaps      silences the server put into the calls
//   cut_call_ms    click on a call while a role tone sounds, to the role
//                  tone's silence
//   cut_close_ms   closing the window while a role tone sounds, to silence
//                  (both cuts are timed by the last sound heard: once every
//                  stream is gone, a sink without rewinds renders its
//                  silence far ahead and the monitor delivers it early)
//   role_gaps      silences put into the role tone before its cut
//   pilot_delay_ms "ПРД" to the pilot's first sound
//   pilot_tail_ms  "ПРМ" to the pilot's last sound
//   pilot_gaps     silences put into the pilot; pilot_whole 1 when none
//   sink_ms        the sink's configured latency while the pilot plays
//   leftovers      sound heard after a call, a cut or the pilot's end that
//                  belongs to none of them
//
// Arguments: rewinds (1: the null sink rewinds, as a card does; -1: not a
// private daemon but the running server PULSE_SERVER names, with
// TALU_BENCH_EXTERNAL=1, whose default sink must be a null sink "line" at
// 22050 Hz mono, e.g. a private PipeWire), one-way
// delay in ms (-1: the daemon's local socket; 0 and more: TCP through the
// delaying proxy), jitter in ms, and how long each click holds the button
// in ms (press; 0: release at once, as a synthetic click; 80: as a human
// click, which gives the press's warning to the tone output time to act;
// times are taken from the release). Sinks without rewinds hand the monitor
// what they render up to one sink latency ahead, so their times read early
// by up to that much. With rewinds the monitor loses and shifts a stream's
// first milliseconds, so sound is not compared sample for sample there:
// gaps are silences of 2 ms or more inside a stretch of sound, and a cut by
// a call (which follows at once) is not timed.
//
// TALU_BENCH_CPU=n pins every thread of the console to CPU n (the recorder
// and the daemon stay where they are), for scripts/busy-machine.sh.

#include "console/Unit4.h"
#include "platform/audio/PulseBackend.h"
#include "platform/components/ToneRoutine.h"
#include "platform/ui/Application.h"
#include "support/Eventually.h"
#include "support/PulseDaemon.h"
#include "support/PulseRecorder.h"
#include "support/PulseSignal.h"
#include "support/RemoteServer.h"
#include "support/SoundGaps.h"
#include "support/ToneAnalysis.h"
#include "tones/Audio.h"

#include "WindowInput.h"

#include <benchmark/benchmark.h>

#include <QMouseEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include <sched.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using talu::console::TForm1;
using talu::test::PulseDaemon;
using talu::test::PulseRecorder;
using talu::test::SequenceOnLine;

constexpr size_t kRate = 22050;
constexpr int kCalls = 5;

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void pumpFor(std::chrono::milliseconds d)
{
    talu::bench::pumpFor(d, 2ms);
}

std::vector<int16_t> poolSamples(int32_t count)
{
    std::vector<int16_t> out;
    for (int32_t b = 0; b < count; ++b) {
        const char* d = talu::tones::ToneBlocks[size_t(b)].lpData;
        for (int32_t i = 0; i < talu::calls::kBlockSamples; ++i)
            out.push_back(int16_t(uint16_t(uint8_t(d[2 * i]) | (uint8_t(d[2 * i + 1]) << 8))));
    }
    return out;
}

std::vector<int16_t> pilotRun(size_t buffers)
{
    std::vector<int16_t> out(buffers * 1024);
    float phase = 0.0f;
    for (size_t b = 0; b < buffers; ++b)
        talu::platform::components::makeTone(std::span<int16_t>(out).subspan(b * 1024, 1024), 20000,
                                             float(3300.0 / 22050.0), phase);
    return out;
}

void pinToCpu(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(size_t(cpu), &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

struct Figures {
    std::vector<double> first;
    int callsWhole = 0;
    double callGaps = 0, cutCall = -1, cutClose = -1, roleGaps = 0;
    double sinkLatency = -1;
    double pilotDelay = -1, pilotTail = -1, pilotGaps = 0, pilotWhole = 0, leftovers = 0;
};

class Run {
public:
    // rewinds < 0: the server PULSE_SERVER names, already running, whose
    // default sink is "line" (a PipeWire server, say); its sound is looked
    // at as on a rewinding sink, since it may be resampled.
    Run(int rewinds, int delayMs, int jitterMs, int pressMs)
        : m_daemon(PulseDaemon::Options{rewinds > 0}), m_external(rewinds < 0), m_rewinds(rewinds != 0),
          m_remote(delayMs >= 0 && rewinds >= 0), m_delayMs(delayMs), m_jitterMs(jitterMs), m_press(pressMs)
    {}

    ~Run()
    {
        m_form.reset();
        talu::platform::audio::SoundBackend::install(nullptr);
        m_backend.reset();
        m_recorder.stop();
    }

    std::string setUp()
    {
        if (m_external && !std::getenv("TALU_BENCH_EXTERNAL"))
            return "set TALU_BENCH_EXTERNAL=1 and PULSE_SERVER to a running server whose default sink is \"line\"";
        if (!m_external && !m_daemon.start()) return "no private daemon: " + m_daemon.lastError();
        if (m_remote) {
            using std::chrono::milliseconds;
            m_server.emplace(m_daemon,
                             talu::test::DelayProxy::Options{milliseconds(m_delayMs), milliseconds(m_jitterMs)});
            if (!m_server->start()) return m_server->lastError();
        }
        // Without rewinds, fragments as long as the console's own capture
        // asks for, so that the recorder does not hold the sink at a lower
        // latency than the console's streams would; with rewinds, short
        // ones, so that the monitor's times are fine.
        if (!m_recorder.start(PulseDaemon::kMonitorName, m_rewinds ? 5ms : 46ms) || !m_recorder.waitForFrames(1, 5s))
            return "the monitor delivered nothing";
        if (m_server) m_server->pointProcessHere();
        if (const char* cpu = std::getenv("TALU_BENCH_CPU")) pinToCpu(std::atoi(cpu));
        m_backend = talu::platform::audio::PulseBackend::create();
        talu::platform::audio::SoundBackend::install(m_backend);
        m_form = std::make_unique<TForm1>();
        m_form->show();
        pumpFor(500ms);
        return {};
    }

    Figures measure()
    {
        Figures f;
        click(m_form->FreeButton37);  // mode 0
        pumpFor(200ms);
        for (int k = 0; k < kCalls; ++k) calls(f);
        roleCutByCall(f);
        pilot(f);
        roleCutByClose(f);
        return f;
    }

private:
    // A click that holds the button m_press; returns when it was released.
    Clock::time_point click(QWidget* w)
    {
        talu::bench::mouse(w, QEvent::MouseButtonPress);
        if (m_press > 0ms) pumpFor(m_press);
        const auto released = Clock::now();
        talu::bench::mouse(w, QEvent::MouseButtonRelease);
        return released;
    }

    Clock::time_point heardAt(size_t index) const
    {
        const auto arrival = m_recorder.arrivalOf(index);
        if (!arrival) return Clock::time_point::max();
        return arrival->time
               - std::chrono::duration_cast<Clock::duration>(
                   std::chrono::duration<double>(double(arrival->framesAfterInChunk) / kRate));
    }

    struct Heard {
        std::optional<size_t> start;  // where the sequence begins on the line
        size_t end = 0;               // one past where it ends
        size_t gaps = 0;              // silences put into it (or a break, counted as one)
        bool whole = false;
    };

    // Waits (serving the window) until `sent`, played from `from` on, has
    // been heard and `after` frames followed it, or the timeout passed.
    Heard heard(const std::vector<int16_t>& sent, size_t from, size_t after, std::chrono::milliseconds timeout)
    {
        Heard h;
        talu::test::eventually(
            [&] {
                m_recorder.waitForMoreFrames(256, 5ms);
                const auto rec = m_recorder.samples();
                h = m_rewinds ? roughly(rec, sent.size(), from) : exactly(rec, sent, from);
                return h.start && rec.size() >= h.end + after;
            },
            timeout, talu::test::WhileWaiting::ProcessEvents, 0ms);
        return h;
    }

    static Heard exactly(const std::vector<int16_t>& rec, const std::vector<int16_t>& sent, size_t from)
    {
        const SequenceOnLine t = talu::test::traceSequence(rec, sent, from);
        Heard h;
        h.start = t.start;
        if (!t.start) return h;
        h.end = *t.start + t.matchedFrames + t.gapFrames;
        h.gaps = t.gaps + (t.broken ? 1 : 0);
        h.whole = t.whole(sent.size());
        return h;
    }

    // A rewinding sink's monitor loses and shifts a stream's first
    // milliseconds, so its samples are not compared: the sequence is the
    // stretch of sound from `from` on that 0.2 s of silence ends, its gaps
    // the silences of 2 ms or more inside, and it is whole without a gap and
    // within 30 ms of the length sent.
    static Heard roughly(const std::vector<int16_t>& rec, size_t length, size_t from)
    {
        Heard h;
        const auto run = talu::test::nextSoundRun(rec, from, kRate / 5);
        if (!run || !run->closed) return h;
        h.start = run->begin;
        h.end = run->end;
        h.gaps = talu::test::silencesWithin(rec, run->begin, run->end, kRate / 500);
        h.whole = h.gaps == 0 && std::abs(double(run->length()) - double(length)) < 0.03 * kRate;
        return h;
    }

    // Sound after `at` that none of the played sequences explains.
    bool soundAfter(size_t at)
    {
        m_recorder.waitForMoreFrames(kRate / 4, 2s);
        return talu::test::firstNonZero(m_recorder.samples(), at).has_value();
    }

    // The latency the sink is configured to, from what the streams on it
    // ask: how far a sink without rewinds renders ahead.
    double sinkLatencyMs() const
    {
        const std::string sinks = m_daemon.pactlOutput({"list", "sinks"});
        const auto at = sinks.find("Latency:");
        if (at == std::string::npos) return -1;
        const auto configured = sinks.find("configured ", at);
        if (configured == std::string::npos) return -1;
        return std::atof(sinks.c_str() + configured + 11) / 1000.0;
    }

    void calls(Figures& f)
    {
        const size_t from = m_recorder.frames();
        const auto t0 = click(m_form->callButton(5));
        const auto sent = poolSamples(30);
        const Heard h = heard(sent, from, kRate / 5, 8s);
        const auto rec = m_recorder.samples();
        if (const auto first = talu::test::firstNonZero(rec, from)) f.first.push_back(msBetween(t0, heardAt(*first)));
        f.callsWhole += h.whole;
        f.callGaps += double(h.gaps);
        if (h.start && soundAfter(h.end)) ++f.leftovers;
        pumpFor(300ms);
    }

    void roleCutByCall(Figures& f)
    {
        const size_t from = m_recorder.frames();
        click(m_form->FreeButton33);  // "ДСП", 20 s
        const auto role = poolSamples(400);
        pumpFor(4s);
        const auto t0 = click(m_form->callButton(12));
        const auto call = poolSamples(30);
        if (m_rewinds) {
            // The call follows the cut at once: only the role tone's first
            // 3.8 s are looked at.
            pumpFor(2s);
            const auto rec = m_recorder.samples();
            if (const auto first = talu::test::firstNonZero(rec, from))
                f.roleGaps += double(talu::test::silencesWithin(rec, *first, *first + kRate * 38 / 10, kRate / 500));
            return;
        }
        const Heard c = heard(call, from, kRate / 5, 8s);
        if (!c.start) return;
        const auto rec = m_recorder.samples();
        const auto before = std::span<const int16_t>(rec).first(*c.start);
        const SequenceOnLine r = talu::test::traceSequence(before, role, from);
        f.roleGaps += double(r.gaps) + (r.broken ? 1 : 0);
        if (const auto last = talu::test::lastNonZero(before)) f.cutCall = msBetween(t0, heardAt(*last));
        f.callGaps += double(c.gaps);
        if (!c.whole || soundAfter(c.end)) ++f.leftovers;
        pumpFor(300ms);
    }

    void pilot(Figures& f)
    {
        const size_t from = m_recorder.frames();
        const uint64_t madeBefore = m_form->ALSignalGen1->buffersMade();
        const auto on = click(m_form->FreeButton40);  // "ПРД"
        pumpFor(1500ms);
        if (!m_external) f.sinkLatency = sinkLatencyMs();
        pumpFor(1500ms);
        const auto off = click(m_form->FreeButton41);  // "ПРМ"
        const auto run = pilotRun(size_t(m_form->ALSignalGen1->buffersMade() - madeBefore));
        const Heard h = heard(run, from, kRate / 2, 8s);
        if (!h.start) return;
        f.pilotDelay = msBetween(on, heardAt(*h.start));
        f.pilotTail = msBetween(off, heardAt(h.end - 1));
        f.pilotGaps = double(h.gaps);
        f.pilotWhole = h.whole;
        if (soundAfter(h.end)) ++f.leftovers;
    }

    void roleCutByClose(Figures& f)
    {
        const size_t from = m_recorder.frames();
        click(m_form->FreeButton33);
        pumpFor(1s);
        const auto t0 = Clock::now();
        m_form.reset();
        m_recorder.waitForMoreFrames(kRate / 2, 3s);
        const auto rec = m_recorder.samples();
        if (const auto last = talu::test::lastNonZero(rec); last && *last >= from)
            f.cutClose = msBetween(t0, heardAt(*last));
    }

    PulseDaemon m_daemon;
    bool m_external;
    bool m_rewinds;
    bool m_remote;
    int m_delayMs, m_jitterMs;
    std::chrono::milliseconds m_press;
    std::optional<talu::test::RemoteServer> m_server;
    PulseRecorder m_recorder;
    std::shared_ptr<talu::platform::audio::PulseBackend> m_backend;
    std::unique_ptr<TForm1> m_form;
};

double median(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void WholeSound(benchmark::State& state)
{
    int errors = 0;
    talu::platform::ui::TApplication::setErrorSink([&](const QString&, const QString& text) {
        ++errors;
        std::fprintf(stderr, "error box: %s\n", qPrintable(text));
    });
    for (auto _ : state) {
        Run run(int(state.range(0)), int(state.range(1)), int(state.range(2)), int(state.range(3)));
        if (const auto error = run.setUp(); !error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        const Figures f = run.measure();
        state.counters["first_ms"] = median(f.first);
        state.counters["first_max_ms"] = f.first.empty() ? -1 : *std::max_element(f.first.begin(), f.first.end());
        state.counters["calls_whole"] = f.callsWhole;
        state.counters["call_gaps"] = f.callGaps;
        state.counters["cut_call_ms"] = f.cutCall;
        state.counters["cut_close_ms"] = f.cutClose;
        state.counters["role_gaps"] = f.roleGaps;
        state.counters["sink_ms"] = f.sinkLatency;
        state.counters["pilot_delay_ms"] = f.pilotDelay;
        state.counters["pilot_tail_ms"] = f.pilotTail;
        state.counters["pilot_gaps"] = f.pilotGaps;
        state.counters["pilot_whole"] = f.pilotWhole;
        state.counters["leftovers"] = f.leftovers;
        state.counters["error_boxes"] = errors;
    }
    talu::platform::ui::TApplication::setErrorSink(nullptr);
}
// rewinds, one-way delay (ms, -1: local socket), jitter (ms), press (ms)
BENCHMARK(WholeSound)
    ->ArgNames({"rewinds", "delay", "jitter", "press"})
    ->Args({0, -1, 0, 0})
    ->Args({0, -1, 0, 80})
    ->Args({1, -1, 0, 0})
    ->Args({1, -1, 0, 80})
    ->Args({-1, -1, 0, 0})
    ->Args({-1, -1, 0, 80})
    ->Args({0, 0, 0, 0})
    ->Args({0, 20, 10, 0})
    ->Args({0, 50, 20, 0})
    ->Args({0, 100, 30, 0})
    ->Args({0, 150, 50, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
