// SPDX-License-Identifier: Apache-2.0
// The console left running: the real window on the offscreen platform over
// the sound server, a call every 10 s and the pilot keyed for 4 s of every
// cycle, while a test signal plays into the sink and the line monitor
// measures it. Reports resident memory growth after the warm-up, CPU, the
// capture's dropped buffers and the pilot's underruns.
//
// Needs a private sound server: run it through scripts/longrun.sh
// [minutes], which starts one, plays the test signal and sets
// TALU_LONGRUN_MINUTES. Without one it reports an error and does nothing.
// Targets: memory growth under 1 MB, no dropped capture buffer.

#include "console/CallModes.h"
#include "console/Unit4.h"
#include "platform/audio/PulseBackend.h"
#include "platform/ui/Application.h"

#include "WindowInput.h"

#include <benchmark/benchmark.h>

#include <QMouseEvent>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using talu::console::TForm1;

constexpr auto kCycle = 10s;
constexpr auto kKeyDown = 2s;  // into a cycle
constexpr auto kKeyUp = 6s;
constexpr auto kWarmUp = 30s;

double residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

void pumpFor(std::chrono::milliseconds d)
{
    talu::bench::pumpFor(d, 5ms);
}

using talu::bench::click;
using talu::bench::mouse;

// Call buttons that mode 0 enables, in turn.
QWidget* callFor(TForm1& form, int cycle)
{
    static const int kButtons[] = {1, 5, 12, 17, 22, 26, 29, 30};
    return form.callButton(kButtons[cycle % int(std::size(kButtons))]);
}

void BM_LongRun(benchmark::State& state)
{
    const char* minutes = std::getenv("TALU_LONGRUN_MINUTES");
    if (!minutes || !std::getenv("PULSE_SERVER")) {
        state.SkipWithError("needs a private sound server: run scripts/longrun.sh [minutes]");
        return;
    }
    const auto length = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::ratio<60>>(std::atof(minutes)));
    int errors = 0;
    talu::platform::ui::TApplication::setErrorSink([&](const QString&, const QString& text) {
        ++errors;
        std::fprintf(stderr, "error box: %s\n", qPrintable(text));
    });
    talu::platform::audio::SoundBackend::install(talu::platform::audio::PulseBackend::create());

    for (auto _ : state) {
        auto form = std::make_unique<TForm1>();
        form->show();
        const auto start = Clock::now();
        double warmResident = 0, peakResident = 0;
        double warmCpu = 0;
        Clock::time_point warmAt{};
        int calls = 0;
        for (int cycle = 0; Clock::now() - start < length; ++cycle) {
            const auto cycleStart = start + cycle * kCycle;
            click(callFor(*form, cycle));
            ++calls;
            pumpFor(std::chrono::duration_cast<std::chrono::milliseconds>(cycleStart + kKeyDown - Clock::now()));
            mouse(form->FreeButton32, QEvent::MouseButtonPress);
            pumpFor(std::chrono::duration_cast<std::chrono::milliseconds>(cycleStart + kKeyUp - Clock::now()));
            mouse(form->FreeButton32, QEvent::MouseButtonRelease);
            pumpFor(std::chrono::duration_cast<std::chrono::milliseconds>(cycleStart + kCycle - Clock::now()));
            peakResident = std::max(peakResident, residentBytes());
            if (warmAt == Clock::time_point{} && Clock::now() - start >= kWarmUp) {
                warmAt = Clock::now();
                warmResident = residentBytes();
                warmCpu = cpuSeconds();
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - warmAt).count();
        state.counters["minutes"] = std::chrono::duration<double>(Clock::now() - start).count() / 60;
        state.counters["calls"] = calls;
        state.counters["rss_MB"] = residentBytes() / 1e6;
        state.counters["rss_growth_kB"] = (residentBytes() - warmResident) / 1e3;
        state.counters["rss_peak_MB"] = peakResident / 1e6;
        state.counters["cpu_pct"] = 100.0 * (cpuSeconds() - warmCpu) / seconds;
        state.counters["capture_buffers"] = double(form->ALAudioIn1->deliveredBuffers());
        state.counters["capture_dropped"] = double(form->ALAudioIn1->droppedBuffers());
        state.counters["capture_restarts"] = double(form->ALAudioIn1->deviceRestarts());
        state.counters["pilot_written"] = double(form->ALAudioOut1->buffersWritten());
        state.counters["pilot_underruns"] = double(form->ALAudioOut1->underruns());
        state.counters["pilot_dropped"] = double(form->ALAudioOut1->droppedBuffers());
        state.counters["error_boxes"] = errors;
        std::fprintf(stderr, "readout at the end: %s\n", qPrintable(form->ILSegmentText2->Text()));
        form.reset();
    }
    talu::platform::audio::SoundBackend::install(nullptr);
    talu::platform::ui::TApplication::setErrorSink(nullptr);
}
BENCHMARK(BM_LongRun)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
