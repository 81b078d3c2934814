// SPDX-License-Identifier: Apache-2.0
#include "tones/ToneSamples.h"

#include "calls/CallTables.h"
#include "calls/ModeTable.h"
#include "support/ToneReference.h"
#include "tones/Audio.h"
#include "tones/Sequences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using namespace talu::calls;
using namespace talu::tones;

namespace talu::test {
namespace {

constexpr int32_t kRate = 22050;

// Every frequency a fill can be given: the call tables of all modes (0 for
// the unused codes), the role, clearing and key burst tones, and the pilot's.
std::vector<int32_t> everyFrequency()
{
    std::set<int32_t> f(calls::ToneFrequencies.begin(), calls::ToneFrequencies.end());
    f.insert(kRoleFrequencies.begin(), kRoleFrequencies.end());
    for (const calls::CallModeRow& mode : calls::kCallModes) f.insert({mode.clearing->first, mode.clearing->second});
    f.insert({kPttLowFrequency, kPttHighFrequency, kPilotFrequency});
    return {f.begin(), f.end()};
}

struct Job {
    int32_t frequency;
    bool dual;
};

// One way of writing a block: a console path, or the scalar double sine of
// the reference (which the console does not run, but which shows whether a
// difference is the vector sine's or the arithmetic's).
struct Writer {
    const char* name;
    std::function<LastPhases(char*, const ToneInputs&, bool)> write;
};

Writer consolePath(SinePath path)
{
    return {sinePathName(path),
            [path](char* m, const ToneInputs& in, bool dual) { return writeToneSamples(m, in, dual, path); }};
}

// The scalar double sine and every path this processor runs.
std::vector<Writer> everyWriter()
{
    std::vector<Writer> writers = {
        {referenceSineName(ReferenceSine::Scalar), [](char* m, const ToneInputs& in, bool dual) {
             return writeReferenceSamples(m, in, dual, ReferenceSine::Scalar);
         }}};
    for (SinePath p : {SinePath::TwoLanes, SinePath::FourLanes})
        if (sinePathAvailable(p)) writers.push_back(consolePath(p));
    return writers;
}

void writeReference(char* memory, const ToneInputs& in, bool dual)
{
    writeReferenceSamples(memory, in, dual, ReferenceSine::Extended);
}

struct Difference {
    Job job;
    const char* writer;
    int32_t n;
    int16_t got, reference;
};

int16_t sampleAt(const std::vector<char>& block, int32_t i)
{
    int16_t s;
    std::memcpy(&s, &block[size_t(2 * i)], 2);
    return s;
}

// Compares one frequency and kind over every position of the pool's 400
// blocks, block by block as the sequences fill them.
void compareJob(const Job& job, const std::vector<Writer>& writers, int64_t& compared,
                std::vector<Difference>& differences)
{
    std::vector<char> reference(2 * kBlockSamples), got(2 * kBlockSamples);
    for (int32_t b = 0; b < kToneBlockCount; ++b) {
        const ToneInputs in{job.frequency, b * kBlockSamples, kRate};
        writeReference(reference.data(), in, job.dual);
        for (const Writer& w : writers) {
            w.write(got.data(), in, job.dual);
            compared += kBlockSamples;
            if (got == reference) continue;
            for (int32_t i = 0; i < kBlockSamples; ++i)
                if (sampleAt(got, i) != sampleAt(reference, i))
                    differences.push_back({job, w.name, in.counter + i, sampleAt(got, i), sampleAt(reference, i)});
        }
    }
}

// Every (frequency, position) pair the console can synthesise, single and
// dual, by every sine path this processor runs, against the extended
// precision reference. The jobs are spread over the machine's cores.
TEST(ToneSamplesTest, EveryPathMatchesTheExtendedReferenceEverywhere)
{
    const std::vector<Writer> paths = everyWriter();
    ASSERT_TRUE(sinePathAvailable(fastestSinePath()));

    std::vector<Job> jobs;
    for (int32_t f : everyFrequency())
        for (bool dual : {false, true}) jobs.push_back({f, dual});

    std::atomic<size_t> next{0};
    std::atomic<int64_t> compared{0};
    std::mutex mutex;
    std::vector<Difference> differences;
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            int64_t mine = 0;
            std::vector<Difference> found;
            for (size_t j; (j = next.fetch_add(1)) < jobs.size();) compareJob(jobs[j], paths, mine, found);
            compared += mine;
            std::lock_guard lock(mutex);
            differences.insert(differences.end(), found.begin(), found.end());
        });
    }
    for (std::thread& t : threads) t.join();

    std::ostringstream first;
    for (size_t i = 0; i < std::min<size_t>(differences.size(), 20); ++i) {
        const Difference& d = differences[i];
        first << "\n  " << d.job.frequency << " Hz " << (d.job.dual ? "dual" : "single") << ", " << d.writer
              << ", n = " << d.n << ": " << d.got << " for " << d.reference;
    }
    std::cout << "compared " << compared.load() << " samples (" << jobs.size() << " frequency and kind pairs x "
              << kToneBlockCount * kBlockSamples << " positions x " << paths.size() << " paths), differing "
              << differences.size() << "\n";
    EXPECT_EQ(compared.load(), int64_t(jobs.size()) * kToneBlockCount * kBlockSamples * int64_t(paths.size()));
    EXPECT_TRUE(differences.empty()) << differences.size() << " samples differ:" << first.str();
}

// The lanes past a block's end are computed but never stored: the bytes
// after the block stay as they were, and the last sample is the block's own.
TEST(ToneSamplesTest, LanePathsWriteExactlyOneBlock)
{
    for (SinePath path : {SinePath::TwoLanes, SinePath::FourLanes}) {
        if (!sinePathAvailable(path)) continue;
        std::vector<char> memory(2 * kBlockSamples + 16, char(0x5A)), reference(memory);
        const ToneInputs in{1207, 5 * kBlockSamples, kRate};
        writeToneSamples(memory.data(), in, true, path);
        writeReference(reference.data(), in, true);
        EXPECT_EQ(memory, reference) << sinePathName(path);
    }
}

TEST(ToneSamplesTest, LastPhasesAreThoseOfTheBlocksLastSample)
{
    const ToneInputs in{1000, kBlockSamples, kRate};
    std::vector<char> memory(2 * kBlockSamples);
    for (const Writer& w : everyWriter()) {
        const LastPhases dual = w.write(memory.data(), in, true);
        EXPECT_DOUBLE_EQ(dual.tone, 1000 * 6.283185307179586 * 2205 / 22050) << w.name;
        EXPECT_DOUBLE_EQ(dual.pilot, 2205 * 20734.511513692635 / 22050) << w.name;
        EXPECT_EQ(w.write(memory.data(), in, false).pilot, 0.0) << w.name;
    }
}

}  // namespace
}  // namespace talu::test
