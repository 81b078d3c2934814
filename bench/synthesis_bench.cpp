// The cost of the longest sequence's synthesis: the role tone in mode 0
// fills all 400 pool blocks with a dual tone (1400 Hz + 3300 Hz). The
// console's fill takes the sine in double precision; the extended-precision
// fill is the reference it was checked against. Target: the double fill in
// under 1/20 of the extended fill's time. Both run in one process and the
// ratio is printed at the end.
#include "platform/audio/SoundBackend.h"
#include "platform/audio/VirtualSoundCard.h"
#include "tones/Audio.h"
#include "tones/Synthesis.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace talu::tones;

constexpr int32_t kRoleFrequency = 1400;  // "ДСП"

// The role tone's 400 blocks, as the sequence fills them.
template <typename Fill>
void fillRoleTone(Fill fill)
{
    CurrentFrequency = kRoleFrequency;
    SampleCounter = 0;
    for (int32_t b = 0; b < kToneBlockCount; ++b) {
        fill(b);
        SampleCounter += kBlockSamples;
    }
}

std::vector<char> poolCopy()
{
    std::vector<char> out;
    for (const auto& block : ToneBlocks) out.insert(out.end(), block.lpData, block.lpData + BlockBytes);
    return out;
}

void BM_RoleToneDual400Blocks_Double(benchmark::State& state)
{
    for (auto _ : state) {
        fillRoleTone(FillDualToneBlock);
        benchmark::DoNotOptimize(ToneBlocks[399].lpData[0]);
    }
    state.counters["us_per_block"] =
        benchmark::Counter(double(state.iterations()) * kToneBlockCount,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RoleToneDual400Blocks_Double)->Unit(benchmark::kMillisecond);

void BM_RoleToneDual400Blocks_Extended(benchmark::State& state)
{
    for (auto _ : state) {
        fillRoleTone(FillDualToneBlockExtended);
        benchmark::DoNotOptimize(ToneBlocks[399].lpData[0]);
    }
    state.counters["us_per_block"] =
        benchmark::Counter(double(state.iterations()) * kToneBlockCount,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RoleToneDual400Blocks_Extended)->Unit(benchmark::kMillisecond);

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

    const auto d = reporter.times.find("BM_RoleToneDual400Blocks_Double");
    const auto e = reporter.times.find("BM_RoleToneDual400Blocks_Extended");
    if (d != reporter.times.end() && e != reporter.times.end() && e->second > 0) {
        std::printf("\nrole tone, 400 dual blocks: double %.3f ms, extended %.3f ms, ratio %.4f (1/%.1f); "
                    "target under 1/20\n",
                    d->second, e->second, d->second / e->second, e->second / d->second);
        std::printf("the role tone's 20009 ms of sound synthesised in %.3f ms (double fill)\n", d->second);
    }
    fillRoleTone(FillDualToneBlock);
    const auto fast = poolCopy();
    fillRoleTone(FillDualToneBlockExtended);
    const auto reference = poolCopy();
    size_t differing = 0;
    for (size_t i = 0; i + 1 < fast.size(); i += 2)
        differing += std::memcmp(&fast[i], &reference[i], 2) != 0;
    std::printf("samples where the two fills differ: %zu of %zu\n", differing, fast.size() / 2);

    CloseToneOutput();
    talu::platform::audio::SoundBackend::install(nullptr);
    return 0;
}
