// SPDX-License-Identifier: Apache-2.0
// The console against a sound server far away: its sound reaches the
// private daemon over TCP through a proxy that delays every packet, in both
// directions, by a one-way delay plus jitter. Calls must still arrive whole,
// sample for sample and without a gap; a new call must cut a sounding one
// off within about a round trip and leave nothing of it behind; the pilot
// must sound unbroken, its delay and tail longer by about the line's delay,
// and end in one piece at every keying.

#include "e2e/SlowLines.h"
#include "support/PulseSignal.h"
#include "support/RemoteWindowFixture.h"
#include "support/SoundGaps.h"

#include <iostream>
#include <string>

namespace talu::test {
namespace {

using namespace std::chrono_literals;

constexpr size_t kRate = PulseDaemon::kSampleRate;
constexpr int32_t kToneBlock = 1103;
// What a loaded CI machine may add to any time measured here.
constexpr double kSlackMs = 150;

class RemoteServerTest : public RemoteWindowFixture, public ::testing::WithParamInterface<SlowLine> {
protected:
    DelayProxy::Options line() const override { return GetParam().options(); }

    // Waits until `sent` has been traced on the line from `from` on and
    // `after` frames followed it.
    SequenceOnLine traced(const std::vector<int16_t>& sent, size_t from, size_t after)
    {
        SequenceOnLine t;
        pumpUntilRecorded(
            [&](const std::vector<int16_t>& s) {
                t = traceSequence(s, sent, from);
                return t.start && (t.broken || s.size() >= *t.start + sent.size() + t.gapFrames + after);
            },
            10s);
        return t;
    }

    static std::string describe(const SequenceOnLine& t, size_t length)
    {
        if (!t.start) return "not found";
        return std::to_string(t.gaps) + " gaps (" + std::to_string(t.gapFrames) + " frames, longest "
               + std::to_string(t.longestGapFrames)
               + (t.gaps ? ", the first before frame " + std::to_string(t.firstGapAt) : std::string()) + "), "
               + std::to_string(t.matchedFrames) + " of " + std::to_string(length) + " in order"
               + (t.broken ? ", then something else" : "");
    }

    // Where the line left `sent`: what it held there beside what was sent,
    // for a failure to say what came in place of the rest.
    std::string whereItDiffers(const SequenceOnLine& t, const std::vector<int16_t>& sent)
    {
        if (!t.start || t.matchedFrames >= sent.size()) return "";
        const std::vector<int16_t> rec = recorder.samples();
        const size_t at = *t.start + t.matchedFrames + t.gapFrames;
        std::string heard, due;
        for (size_t k = 0; k < 12; ++k) {
            if (at + k < rec.size()) heard += " " + std::to_string(rec[at + k]);
            if (t.matchedFrames + k < sent.size()) due += " " + std::to_string(sent[t.matchedFrames + k]);
        }
        return "; from there the line has" + heard + ", the sound" + due;
    }
};

TEST_P(RemoteServerTest, aCallArrivesWholeAndANewCallCutsASoundingRoleToneOffLeavingNothingOfIt)
{
    const size_t before = recorder.frames();
    click(form->FreeButton5);
    const auto call = poolSamples(0, 30);
    const auto heard = traced(call, before, kRate / 4);
    ASSERT_TRUE(heard.whole(call.size()))
        << "the call: " << describe(heard, call.size()) << whereItDiffers(heard, call);
    auto rec = recorder.samples();
    EXPECT_EQ(firstNonZero(rec, before), *heard.start + 1) << "sound before the call (its first sample is 0)";
    EXPECT_EQ(firstNonZero(rec, *heard.start + call.size()), std::nullopt) << "sound after the call";

    const size_t roleFrom = recorder.frames();
    click(form->FreeButton33);  // "ДСП", 20 s
    const auto role = poolSamples(0, 400);
    const auto roleHead = std::vector<int16_t>(role.begin(), role.begin() + 8 * kToneBlock);
    const auto roleStart = traced(roleHead, roleFrom, 0);
    ASSERT_TRUE(roleStart.whole(roleHead.size())) << "the role tone's start: " << describe(roleStart, roleHead.size());
    pumpFor(500ms);
    const auto cutAt = Clock::now();
    click(form->callButton(12));
    const auto next = poolSamples(0, 30);
    const auto nextHeard = traced(next, roleFrom, kRate / 2);
    ASSERT_TRUE(nextHeard.whole(next.size()))
        << "the call after the cut: " << describe(nextHeard, next.size()) << whereItDiffers(nextHeard, next);

    rec = recorder.samples();
    const auto roleHeard = traceSequence(std::span<const int16_t>(rec).first(*nextHeard.start), role, roleFrom);
    ASSERT_TRUE(roleHeard.start);
    EXPECT_EQ(roleHeard.gaps, 0u) << "the role tone: " << describe(roleHeard, role.size());
    EXPECT_FALSE(roleHeard.broken) << "the role tone: " << describe(roleHeard, role.size());
    EXPECT_LT(roleHeard.matchedFrames, role.size() / 2) << "the role tone was not cut off";
    const size_t cut = *roleHeard.start + roleHeard.matchedFrames + roleHeard.gapFrames;
    EXPECT_EQ(firstNonZero(std::span<const int16_t>(rec).first(*nextHeard.start + 1), cut), std::nullopt)
        << "something between the cut and the call";
    EXPECT_EQ(firstNonZero(rec, *nextHeard.start + next.size()), std::nullopt) << "the role tone came back";

    const double cutMs = msBetween(cutAt, heardAt(cut));
    std::cout << GetParam().name << ": role tone silent " << cutMs << " ms after the call's click\n";
    EXPECT_LE(cutMs, 2 * GetParam().worstOneWayMs() + 30 + kSlackMs);
}

TEST_P(RemoteServerTest, thePilotSoundsUnbrokenAndEndsWithItsTailOnlyALineDelayLater)
{
    const size_t before = recorder.frames();
    const uint64_t madeBefore = form->ALSignalGen1->buffersMade();
    const auto on = Clock::now();
    click(form->FreeButton40);  // "ПРД"
    pumpFor(2s);
    const auto off = Clock::now();
    click(form->FreeButton41);  // "ПРМ"
    const auto run = pilotRun(size_t(form->ALSignalGen1->buffersMade() - madeBefore));
    const auto heard = traced(run, before, kRate / 2);
    ASSERT_TRUE(heard.whole(run.size())) << "the pilot: " << describe(heard, run.size());
    const auto rec = recorder.samples();
    EXPECT_EQ(firstNonZero(rec, before), *heard.start) << "sound before the pilot";
    EXPECT_EQ(firstNonZero(rec, *heard.start + run.size()), std::nullopt) << "sound after the pilot's tail";

    const double delayMs = msBetween(on, heardAt(*heard.start));
    const double tailMs = msBetween(off, heardAt(*heard.start + run.size() - 1));
    std::cout << GetParam().name << ": pilot delay " << delayMs << " ms, tail " << tailMs << " ms\n";
    const double late = GetParam().worstOneWayMs() + 30 + kSlackMs;
    EXPECT_GE(delayMs, 280);
    EXPECT_LE(delayMs, 325 + late);
    EXPECT_GE(tailMs, 150);
    EXPECT_LE(tailMs, 300 + late);
}

// Keyed again and again, each run of the pilot must arrive whole and end in
// one piece: nothing of it may trail after its end.
TEST_P(RemoteServerTest, thePilotEndsInOnePieceAtEveryKeying)
{
    constexpr int kKeyings = 10;
    int whole = 0;
    std::string broken;
    for (int k = 1; k <= kKeyings; ++k) {
        const size_t before = recorder.frames();
        const uint64_t madeBefore = form->ALSignalGen1->buffersMade();
        click(form->FreeButton40);  // "ПРД"
        pumpFor(1s);
        click(form->FreeButton41);  // "ПРМ"
        const auto run = pilotRun(size_t(form->ALSignalGen1->buffersMade() - madeBefore));
        const auto heard = traced(run, before, kRate / 2);
        std::string what = describe(heard, run.size());
        bool inOnePiece = heard.whole(run.size());
        if (heard.start) {
            const size_t end = *heard.start + run.size() + heard.gapFrames;
            if (const auto stray = firstNonZero(recorder.samples(), end)) {
                what += ", then sound " + std::to_string(*stray - end) + " frames after its end";
                inOnePiece = false;
            }
        }
        if (inOnePiece)
            ++whole;
        else
            broken += "\n  keying " + std::to_string(k) + ": " + what;
    }
    std::cout << GetParam().name << ": " << whole << " of " << kKeyings << " keyings in one piece\n";
    EXPECT_EQ(whole, kKeyings) << "keyings not in one piece:" << broken;
}

INSTANTIATE_TEST_SUITE_P(SlowLines, RemoteServerTest, slowLines(), slowLineName);

}  // namespace
}  // namespace talu::test
