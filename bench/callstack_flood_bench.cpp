// SPDX-License-Identifier: Apache-2.0
// The call stack on a busy, noisy line: an hour of line (by default) with a
// pair call every 0.5 s, fed as the capture feeds it, one 1024-frame buffer
// at a time, into the stack's decoder and rows. Reports the private dirty
// memory (heap, stacks, written pages) every ten minutes of line and its
// growth after the first ten, the rows kept, the calls named and the
// buffers dropped, and how much faster than real time the decoding ran.
// Target: memory flat (growth under 1 MB), 250 rows kept, no buffer dropped.
//
//   TALU_FLOOD_MINUTES=60 build/bench/callstack_flood_bench

#include "calls/ModeTable.h"
#include "calls/SequenceTiming.h"
#include "console/CallStack.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using talu::console::CallStack;
using talu::platform::components::StreamBuffer;

constexpr double kRate = 22050;

// Private dirty pages, in kB, from /proc/self/smaps_rollup.
long privateDirtyKb()
{
    std::ifstream in("/proc/self/smaps_rollup");
    long total = 0;
    for (std::string key; in >> key;) {
        long kb = 0;
        if (key == "Private_Dirty:" && in >> kb) total += kb;
        in.ignore(1 << 12, '\n');
    }
    return total;
}

// 0.5 s of line: an SR34sip1 call (0.25 s of each tone) over noise, the
// call chosen by `n`, then noise alone.
std::vector<int16_t> halfSecond(int n, std::mt19937& rng)
{
    const auto& mode = talu::calls::kCallModes[1];
    const int button = 1 + n % 26;
    const double f1 = talu::calls::ToneFrequencies[size_t((*mode.codesFirst)[size_t(button)])];
    const double f2 = talu::calls::ToneFrequencies[size_t((*mode.codesSecond)[size_t(button)])];
    std::normal_distribution<double> noise(0.0, 1500.0);
    std::vector<int16_t> out(size_t(kRate / 2));
    const size_t callFrames = size_t(10 * talu::calls::kBlockSamples);
    for (size_t i = 0; i < out.size(); ++i) {
        double v = noise(rng);
        if (i < callFrames)
            v += 12000.0 * std::sin(2 * std::numbers::pi * (i < callFrames / 2 ? f1 : f2) * double(i) / kRate);
        out[i] = int16_t(std::clamp(v, -32768.0, 32767.0));
    }
    return out;
}

void BM_CallStackFlood(benchmark::State& state)
{
    const char* env = std::getenv("TALU_FLOOD_MINUTES");
    const double minutes = env ? std::atof(env) : 60.0;
    for (auto _ : state) {
        QWidget console;
        CallStack stack(console, [](const talu::console::StackRow&) {});
        stack.lineInput().streamStart({kRate, 1, 16});
        std::mt19937 rng(7);
        const int halves = int(minutes * 120);
        long afterTen = 0;
        const auto started = std::chrono::steady_clock::now();
        std::vector<int16_t> pending;
        for (int h = 0; h < halves; ++h) {
            const std::vector<int16_t> piece = halfSecond(h, rng);
            pending.insert(pending.end(), piece.begin(), piece.end());
            size_t at = 0;
            for (; at + 1024 <= pending.size(); at += 1024)
                stack.lineInput().streamBuffer(StreamBuffer(std::span(pending).subspan(at, 1024), 1));
            pending.erase(pending.begin(), pending.begin() + long(at));
            // A capture runs in real time: let the decoder keep up as it would.
            if (h % 8 == 7) {
                stack.lineDecoder().waitDecoded();
                QCoreApplication::processEvents();
            }
            if (h % 1200 == 1199) {
                const long kb = privateDirtyKb();
                if (h == 1199) afterTen = kb;
                std::printf("  %3d min of line: private dirty %ld kB, %d rows\n", (h + 1) / 120, kb,
                            stack.model().rowCount());
            }
        }
        stack.lineDecoder().waitDecoded();
        QCoreApplication::processEvents();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.counters["rows"] = stack.model().rowCount();
        state.counters["dropped_frames"] = double(stack.lineDecoder().droppedSamples());
        state.counters["growth_kB"] = afterTen ? double(privateDirtyKb() - afterTen) : 0.0;
        state.counters["x_real_time"] = minutes * 60.0 / wall;
        stack.lineInput().streamStop();
    }
}
BENCHMARK(BM_CallStackFlood)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
