// SPDX-License-Identifier: Apache-2.0
// The cost of the longest sequence's synthesis: the role tone in mode 0
// fills all 400 pool blocks with a dual tone (1400 Hz + 3300 Hz). The
// console's fill takes the vector sine of 2 or 4 samples at once; the scalar
// double fill and the extended-precision fill are the references it is
// checked against. Target: the console's fill in under 1/20 of the extended
// fill's time, every sample the same. All run in one process and the ratios
// and differing samples are printed at the end.
#include "platform/audio/SoundBackend.h"
#include "platform/audio/VirtualSoundCard.h"
#include "support/ToneReference.h"
#include "tones/Audio.h"
#include "tones/Synthesis.h"
#include "tones/ToneSamples.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace talu::tones;
using talu::test::FillDualToneBlockExtended;

constexpr int32_t kRoleFrequency = 1400;  // "ДСП"

// The role tone's 400 blocks, as the sequence fills them.
template <typename Fill>
void fillRoleTone(Fill fill)
{
    CurrentFrequency = kRoleFrequency;
    SampleCounter = 0;
    for (int32_t b = 0; b < kToneBlockCount; ++b) {
        fill(b);
        SampleCounter += talu::calls::kBlockSamples;
    }
}

void fillScalarDual(int32_t block)
{
    writeReferenceSamples(ToneBlocks[size_t(block)].lpData, {CurrentFrequency, SampleCounter, SampleRate}, true,
                          talu::test::ReferenceSine::Scalar);
}

std::vector<char> poolCopy()
{
    std::vector<char> out;
    for (const auto& block : ToneBlocks) out.insert(out.end(), block.lpData, block.lpData + BlockBytes);
    return out;
}

template <void (*Fill)(int32_t)>
void BM_RoleTone(benchmark::State& state)
{
    for (auto _ : state) {
        fillRoleTone(Fill);
        benchmark::DoNotOptimize(ToneBlocks[399].lpData[0]);
    }
    state.counters["us_per_block"] = benchmark::Counter(double(state.iterations()) * kToneBlockCount,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RoleTone<FillDualToneBlock>)->Name("RoleToneDual400Blocks_Console")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoleTone<fillScalarDual>)->Name("RoleToneDual400Blocks_ScalarDouble")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoleTone<FillDualToneBlockExtended>)
    ->Name("RoleToneDual400Blocks_Extended")
    ->Unit(benchmark::kMillisecond);

// Keeps each benchmark's real time per iteration for the summary.
class Keeping : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;  // in the benchmark's unit (ms)
};

size_t differingSamples(const std::vector<char>& a, const std::vector<char>& b)
{
    size_t n = 0;
    for (size_t i = 0; i + 1 < a.size(); i += 2) n += std::memcmp(&a[i], &b[i], 2) != 0;
    return n;
}

void printSummary(const std::map<std::string, double>& times)
{
    const auto c = times.find("RoleToneDual400Blocks_Console");
    const auto s = times.find("RoleToneDual400Blocks_ScalarDouble");
    const auto e = times.find("RoleToneDual400Blocks_Extended");
    if (c == times.end() || s == times.end() || e == times.end() || e->second <= 0) return;
    std::printf("\nrole tone, 400 dual blocks (%s sine): console %.3f ms, scalar double %.3f ms, extended %.3f ms\n",
                sinePathName(fastestSinePath()), c->second, s->second, e->second);
    std::printf("console / extended = %.4f (1/%.1f), target under 1/20; console / scalar double = 1/%.2f\n",
                c->second / e->second, e->second / c->second, s->second / c->second);
    std::printf("one block's fill: %.1f us\n", c->second * 1000 / kToneBlockCount);
}

}  // namespace

int main(int argc, char** argv)
{
    // The pool needs an open tone output; the virtual card is never stepped,
    // so nothing is played.
    auto card = talu::platform::audio::VirtualSoundCard::create();
    talu::platform::audio::SoundBackend::install(card);
    InitToneFormat();
    if (OpenToneOutput() != 0) {
        std::fprintf(stderr, "cannot open the tone output on the virtual card\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Keeping reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printSummary(reporter.times);

    fillRoleTone(FillDualToneBlock);
    const auto console = poolCopy();
    fillRoleTone(fillScalarDual);
    const auto scalar = poolCopy();
    fillRoleTone(FillDualToneBlockExtended);
    const auto reference = poolCopy();
    std::printf("samples differing from the extended fill: console %zu, scalar double %zu, of %zu\n",
                differingSamples(console, reference), differingSamples(scalar, reference), reference.size() / 2);

    CloseToneOutput();
    talu::platform::audio::SoundBackend::install(nullptr);
    return 0;
}
