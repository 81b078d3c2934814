// SPDX-License-Identifier: Apache-2.0
// The pilot tone of the running window on a real sound server: "ПРД" and
// "ПРМ" in mode 0 key the 3300 Hz generator through the merger into the
// pilot stream. What reaches the sink's monitor must be the generator's run,
// sample for sample, about a third of a second behind the key and ending
// about 0.3 s after it; played together with the tone output, the monitor
// holds the two signals' sum.

#include "support/PulseSignal.h"
#include "support/PulseWindowFixture.h"

#include <array>
#include <iostream>

namespace talu::test {
namespace {

using namespace std::chrono_literals;

constexpr size_t kRate = PulseDaemon::kSampleRate;
constexpr size_t kToneBlock = 1103;

// The run starts at phase 0 with amplitude 20000, truncated toward zero.
constexpr std::array<int16_t, 8> kFirstPilotSamples = {20000, 11790, -6098, -18981, -16280, -213, 16028, 19111};

// Bounds wide enough for a loaded two-core machine: the prefill alone is
// 326 ms of generator clock, the server and the monitor add a few ms each.
constexpr double kDelayMinMs = 280, kDelayMaxMs = 700;
constexpr double kTailMinMs = 150, kTailMaxMs = 650;

class PilotTest : public PulseWindowFixture {
protected:
    // Clicks "ПРД", keeps transmitting for `hold`, clicks "ПРМ"; returns the
    // generator's run as the chain must have played it.
    std::vector<int16_t> transmitFor(std::chrono::milliseconds hold)
    {
        const uint64_t madeBefore = form->ALSignalGen1->buffersMade();
        m_on = Clock::now();
        click(form->FreeButton40);
        EXPECT_EQ(display(), "PRD-3300");
        EXPECT_TRUE(form->ALSignalGen1->Enabled());
        EXPECT_TRUE(form->ALAudioOut1->Enabled());
        pumpFor(hold);
        m_off = Clock::now();
        click(form->FreeButton41);
        EXPECT_EQ(display(), "PRM- - - -");
        EXPECT_FALSE(form->ALSignalGen1->Enabled());
        const uint64_t made = form->ALSignalGen1->buffersMade() - madeBefore;
        EXPECT_EQ(form->ALAudioOut1->buffersWritten(), made) << "every buffer made before the stop must be played";
        return pilotRun(size_t(made));
    }

    Clock::time_point m_on, m_off;
};

TEST_F(PilotTest, transmitInModeZeroPlaysTheGeneratorsRunWholeAfterThePrefillAndEndsWithItsTail)
{
    ASSERT_TRUE(std::equal(kFirstPilotSamples.begin(), kFirstPilotSamples.end(), pilotRun(1).begin()))
        << "the reference run itself is wrong";
    const size_t before = recorder.frames();
    const auto run = transmitFor(2s);
    ASSERT_GE(run.size(), 40u * 1024) << "2 s of transmission made too few buffers";

    std::optional<size_t> start;
    const bool heard = pumpUntilRecorded(
        [&](const std::vector<int16_t>& s) {
            if (!start) start = findSequence(s, run, 0, before);
            return start && s.size() >= *start + run.size() + kRate / 2;
        },
        6s);
    const auto rec = recorder.samples();
    ASSERT_TRUE(start) << "the run is not on the line bit-exact (gap, repeat or changed sample); longest prefix "
                       << longestMatchedPrefix(rec, run) << " of " << run.size();
    ASSERT_TRUE(heard) << "the recording stopped short of half a second after the pilot";
    EXPECT_EQ(firstNonZero(rec, before), *start) << "sound on the line before the pilot";
    EXPECT_TRUE(std::equal(kFirstPilotSamples.begin(), kFirstPilotSamples.end(), rec.begin() + long(*start)));
    EXPECT_EQ(firstNonZero(rec, *start + run.size()), std::nullopt) << "sound after the pilot's last buffer";

    const double delayMs = msBetween(m_on, heardAt(*start));
    const double tailMs = msBetween(m_off, heardAt(*start + run.size() - 1));
    std::cout << "pilot: delay " << delayMs << " ms after ПРД, tail " << tailMs << " ms after ПРМ, "
              << run.size() / 1024 << " buffers\n";
    RecordProperty("pilot_delay_ms", std::to_string(delayMs));
    RecordProperty("pilot_tail_ms", std::to_string(tailMs));
    EXPECT_GE(delayMs, kDelayMinMs);
    EXPECT_LE(delayMs, kDelayMaxMs);
    EXPECT_GE(tailMs, kTailMinMs);
    EXPECT_LE(tailMs, kTailMaxMs);
}

TEST_F(PilotTest, aRoleToneAndThePilotSoundingTogetherAreMixedIntoTheirSum)
{
    const size_t before = recorder.frames();
    click(form->FreeButton33);  // "ДСП": 1400 Hz with its 3300 Hz companion, 20 s
    ASSERT_EQ(display(), "DSP-1400");
    const auto role = poolSamples(0, 400);

    // Alone at first: find where it lies on the line.
    const auto roleHead = std::span<const int16_t>(role).first(4 * kToneBlock);
    std::optional<size_t> roleStart;
    ASSERT_TRUE(
        pumpUntilRecorded([&](const auto& s) { return (roleStart = findSequence(s, roleHead, 0, before)).has_value(); },
                          5s))
        << "the role tone is not on the line";

    const auto pilot = transmitFor(1200ms);
    ASSERT_TRUE(pumpForMoreFrames(kRate, 5s));
    const auto rec = recorder.samples();
    const auto roleAt = [&](size_t i) { return role[i - *roleStart]; };
    ASSERT_LT(rec.size(), *roleStart + role.size()) << "the role tone should still sound";

    // The first sample that is not the role tone alone is the pilot's first:
    // +20000 on any role sample (at most 0.84 of full scale) changes it.
    size_t pilotStart = *roleStart;
    while (pilotStart < rec.size() && rec[pilotStart] == roleAt(pilotStart)) ++pilotStart;
    ASSERT_LT(pilotStart + pilot.size() + kRate / 4, rec.size()) << "the pilot did not come, or came too late";

    size_t clipped = 0, wrong = 0, firstWrong = 0;
    for (size_t j = 0; j < pilot.size(); ++j) {
        const int32_t sum = int32_t(roleAt(pilotStart + j)) + pilot[j];
        clipped += sum > 32767 || sum < -32768;
        if (rec[pilotStart + j] != mixed(roleAt(pilotStart + j), pilot[j]) && wrong++ == 0) firstWrong = j;
    }
    EXPECT_EQ(wrong, 0u) << "the line is not the sum of the two streams from pilot sample " << firstWrong;
    // After the pilot's tail the role tone goes on alone.
    for (size_t i = pilotStart + pilot.size(); i < pilotStart + pilot.size() + kRate / 4; ++i)
        ASSERT_EQ(rec[i], roleAt(i)) << "after the pilot, at line sample " << i;
    std::cout << "pilot over role tone: " << pilot.size() << " samples summed, " << clipped << " clipped\n";
}

}  // namespace
}  // namespace talu::test
