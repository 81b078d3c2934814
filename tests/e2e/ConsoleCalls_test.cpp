// SPDX-License-Identifier: Apache-2.0
// Calls from the running window on a real sound server: what a button's
// sequence queues must reach the sink's monitor whole, sample for sample,
// with its frequencies in the right blocks and nothing before or after; a
// new call cuts a sounding one off, and only the new one is heard after it.

#include "console/CallModes.h"
#include "support/PulseSignal.h"
#include "support/PulseWindowFixture.h"
#include "support/ToneFixture.h"

#include <QTest>

#include <functional>
#include <string>

namespace talu::test {
namespace {

using namespace std::chrono_literals;

constexpr size_t kRate = PulseDaemon::kSampleRate;
constexpr int32_t kToneBlock = 1103;

// One operator command and the single-tone sequence it must send: f1 for
// `split` blocks, then f2, `blocks` in all.
struct Command {
    const char* name;
    std::function<void(console::TForm1&)> act;
    int32_t blocks;
    int32_t split;
    int32_t f1, f2;
    const char* text;
};

class ConsoleCallsTest : public PulseWindowFixture {
protected:
    // Runs the command and returns what it queued, read back from the pool
    // before anything can refill it, after checking each block's frequency
    // against the ideal tone.
    std::vector<int16_t> send(const Command& c)
    {
        c.act(*form);
        EXPECT_EQ(display(), QString::fromUtf8(c.text)) << c.name;
        auto queued = poolSamples(0, c.blocks);
        for (int32_t b = 0; b < c.blocks; ++b)
            for (int32_t i = 0; i < kToneBlock; ++i) {
                const int64_t n = int64_t(b) * kToneBlock + i;
                const int32_t f = b < c.split ? c.f1 : c.f2;
                if (std::abs(queued[size_t(n)] - idealSample(f, n, false)) > 1) {
                    ADD_FAILURE() << c.name << ": block " << b << " is not " << f << " Hz at sample " << i;
                    return queued;
                }
            }
        return queued;
    }

    // Waits until `sent` lies on the line at or after `from`, followed by
    // `after` frames; where it starts.
    std::optional<size_t> heardWhole(const std::vector<int16_t>& sent, size_t from, size_t after)
    {
        std::optional<size_t> at;
        pumpUntilRecorded(
            [&](const std::vector<int16_t>& s) {
                if (!at) at = findSequence(s, sent, 0, from);
                return at && s.size() >= *at + sent.size() + after;
            },
            8s);
        return at;
    }

    std::string whyNotFound(const std::vector<int16_t>& sent) const
    {
        return "longest matching prefix " + std::to_string(longestMatchedPrefix(recorder.samples(), sent)) + " of "
               + std::to_string(sent.size());
    }
};

// clang-format off
const Command kCallFive{"call button 5, mode 0",
                        [](console::TForm1& w) {
                            QTest::mouseClick(w.FreeButton5, Qt::LeftButton, {}, w.FreeButton5->rect().center());
                        },
                        30, 15, 1207, 1479, " 5 1207/1479"};
const Command kKeyDown{"ТАНГ. pressed, mode 1",
                       [](console::TForm1& w) {
                           QTest::mousePress(w.FreeButton32, Qt::LeftButton, {}, w.FreeButton32->rect().center());
                       },
                       4, 2, 2227, 2295, "PRD-2227/2295"};
const Command kKeyUp{"ТАНГ. released, mode 1",
                     [](console::TForm1& w) {
                         QTest::mouseRelease(w.FreeButton32, Qt::LeftButton, {}, w.FreeButton32->rect().center());
                     },
                     4, 2, 2295, 2227, "PRM-2295/2227"};
// clang-format on

// Each script runs its commands one after another, each heard whole before
// the next; the line holds nothing but them. In mode 1 the key also
// switches the pilot stream, whose generator is off: it must stay silent.
struct Script {
    const char* name;
    int32_t mode;
    std::vector<Command> commands;
};

const Script kScripts[] = {
    {"a pair call in mode 0", 0, {kCallFive}},
    {"push-to-talk bursts in mode 1", 1, {kKeyDown, kKeyUp}},
};

TEST_F(ConsoleCallsTest, eachCommandIsHeardWholeAndBitExactWithNothingElseOnTheLine)
{
    for (const Script& script : kScripts) {
        SCOPED_TRACE(script.name);
        click(script.mode == 0 ? form->FreeButton37 : form->FreeButton38);
        ASSERT_EQ(console::CallMode, script.mode);
        size_t from = recorder.frames();
        const size_t scriptStart = from;
        for (const Command& c : script.commands) {
            SCOPED_TRACE(c.name);
            const auto sent = send(c);
            const auto at = heardWhole(sent, from, kRate / 4);
            ASSERT_TRUE(at) << "not on the line bit-exact; " << whyNotFound(sent);
            const auto rec = recorder.samples();
            // A sequence's first sample is 0: the first sound is its second.
            EXPECT_EQ(firstNonZero(rec, from), *at + 1) << "sound before the command's own";
            from = *at + sent.size();
            EXPECT_EQ(firstNonZero(rec, from), std::nullopt) << "sound after the command's own";
        }
        EXPECT_GT(from, scriptStart);
    }
}

TEST_F(ConsoleCallsTest, aCallCutsOffASoundingRoleToneAndOnlyTheCallIsHeardAfter)
{
    const size_t before = recorder.frames();
    click(form->FreeButton33);  // "ДСП", 20 s
    const auto role = poolSamples(0, 400);
    const auto roleHead = std::vector<int16_t>(role.begin(), role.begin() + 4 * kToneBlock);
    const auto roleAt = heardWhole(roleHead, before, 0);
    ASSERT_TRUE(roleAt) << "the role tone is not on the line; " << whyNotFound(roleHead);

    const auto call = send(kCallFive);
    const auto callAt = heardWhole(call, *roleAt, kRate / 2);
    ASSERT_TRUE(callAt) << "the call is not on the line bit-exact; " << whyNotFound(call);
    const auto rec = recorder.samples();

    // The role tone up to the cut, then at most silence until the call.
    size_t cut = *roleAt;
    while (cut < *callAt && cut - *roleAt < role.size() && rec[cut] == role[cut - *roleAt]) ++cut;
    EXPECT_GT(cut - *roleAt, roleHead.size()) << "the role tone was cut before it was heard";
    EXPECT_LT(cut - *roleAt, role.size() / 2) << "the role tone was not cut off";
    EXPECT_EQ(firstNonZero(std::span<const int16_t>(rec).first(*callAt + 1), cut), std::nullopt)
        << "something between the cut and the call, at line sample";
    // Nothing of the role tone comes back after the call.
    EXPECT_EQ(firstNonZero(rec, *callAt + call.size()), std::nullopt);
}

}  // namespace
}  // namespace talu::test
