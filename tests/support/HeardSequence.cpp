// SPDX-License-Identifier: Apache-2.0
#include "support/HeardSequence.h"

#include <gtest/gtest.h>

namespace talu::test {

namespace {
// Checks recorded line samples against an expected row of tone blocks, and finds when a sound
// ended or arrived. Lengths are counted in frames, so a run can be cut into blocks by plain
// multiplication.
constexpr size_t kBlockFrames = 1103;
constexpr size_t kRate = 22050;
// Quiet that ends a stretch of sound: far longer than any zero a tone
// crosses, far shorter than the pause between two commands.
constexpr size_t kSilenceFrames = kRate / 10;
}  // namespace

void expectSequence(std::span<const int16_t> rec, const SoundRun& run, std::span<const ToneSegment> segments)
{
    const auto tones = blockTones(segments);
    const size_t frames = tones.size() * kBlockFrames;
    ASSERT_GE(run.begin, 1u);
    const size_t start = run.begin - 1;
    // The last sample may round to 0.
    EXPECT_LE(run.end - start, frames) << "sound went on past the sequence's last block";
    // With two blocks, 2206 frames, a run of 2204 to 2206 passes.
    ASSERT_GE(run.end - start, frames - 2)
        << "sound stopped " << double(frames - (run.end - start)) / kBlockFrames << " blocks early";
    // Stops after five wrong blocks, since one shift in time would make nearly every later block
    // fail too.
    int reported = 0;
    for (size_t i = 0; i < tones.size() && reported < 5; ++i) {
        const auto why = toneMismatch(rec.subspan(start + i * kBlockFrames, kBlockFrames), tones[i]);
        if (!why.empty()) ++reported;
        EXPECT_EQ(why, "") << "block " << i << " of " << tones.size();
    }
}

std::optional<SoundRun> waitForSound(PulseRecorder& recorder, size_t from, std::chrono::milliseconds timeout)
{
    recorder.waitUntil(
        [&](const std::vector<int16_t>& s) {
            const auto run = nextSoundRun(s, from, kSilenceFrames);
            return run && run->closed;
        },
        timeout);
    // Searched again whatever the wait gave, so after a timeout an unfinished run is still
    // returned.
    return nextSoundRun(recorder.samples(), from, kSilenceFrames);
}

std::chrono::steady_clock::time_point soundTime(const PulseRecorder& recorder, size_t index)
{
    const auto arrival = recorder.arrivalOf(index);
    if (!arrival) return std::chrono::steady_clock::time_point::max();
    // With 2205 frames after it in the chunk, the sample came 100000 microseconds before the
    // chunk's arrival.
    return arrival->time - std::chrono::microseconds(arrival->framesAfterInChunk * 1000000 / kRate);
}

}  // namespace talu::test
