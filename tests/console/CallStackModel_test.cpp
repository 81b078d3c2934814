// SPDX-License-Identifier: Apache-2.0
#include "calls/ModeTable.h"
#include "console/CallStackModel.h"
#include "console/SentCalls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

using namespace talu::console;
using talu::calls::CallModeRow;
using talu::calls::kCallModes;
using namespace std::chrono_literals;
using talu::decoder::Event;

namespace talu::test {
namespace {

using std::chrono::system_clock;

// A heard copy of a sent call, as the decoder reports it.
Event heardAs(Event e, double level = -12.0, double snr = 30.0)
{
    // Only the measurements change. Identity and length stay those of the sent call, so a mismatch
    // in a test comes from what the test itself alters.
    e.levelDbfs = level;
    e.snrDb = snr;
    return e;
}

// Works on a copy, so the caller's event stays complete and can still be sent or heard whole. The
// length is left alone; a test that needs a shorter one sets it itself.
Event cut(Event e)
{
    e.complete = false;
    return e;
}

// Feeds the model sent and heard calls with made-up line times, so no test waits or needs audio.
// The newest call is row 0, which means a sent row moves down by one whenever a later call is
// listed.
class CallStackModelTest : public ::testing::Test {
protected:
    const system_clock::time_point wall = system_clock::now();
    // Matching is tested in seconds of line, as offsets from this value. The wall time is the same
    // for a sent call and its heard copy, so it cannot tell the cases apart.
    const double line = 100.0;  // seconds of line when the first call is sent
    CallStackModel model;

    QString cell(int row, int column) const { return model.cellText(row, column); }
};

// One sent call and one heard call; marks says whether the second is taken for the first. A
// negative heardStart means the heard call began before the send.
struct MatchCase {
    const char* name;
    Event sent;
    Event heard;
    double heardStart;  // seconds of line after the send
    bool marks;
};

// Whether a heard call marks the sent row, or is listed as a call of its own.
TEST_F(CallStackModelTest, AHeardCallMarksTheSentCallItIsOrIsListed)
{
    const CallModeRow& talu = kCallModes[0];
    const CallModeRow& sip1 = kCallModes[1];
    Event cutPair = cut(sentPairCall(talu, 5));
    // Button 0 stands for a button not known, and two modes are left as candidates. The call still
    // marks the sent row, because the sent TALU call is among them.
    cutPair.identity.button = 0;
    cutPair.identity.modes = {"TALU", "SR34sip1"};
    // Every case but two starts 0.05 s after the send, so identity alone decides. The two timing
    // cases repeat the same call: starting at 1.2 s it ends 1.2 s past the sent length, over the 1
    // s allowed, and at -0.9 s it starts too early.
    const MatchCase cases[] = {
        {"the same pair call", sentPairCall(talu, 5), heardAs(sentPairCall(talu, 5)), 0.05, true},
        {"another button", sentPairCall(talu, 5), heardAs(sentPairCall(talu, 6)), 0.05, false},
        {"the same button in another mode", sentPairCall(talu, 5), heardAs(sentPairCall(sip1, 5)), 0.05, false},
        {"ending after its length + 1 s", sentPairCall(talu, 5), heardAs(sentPairCall(talu, 5)), 1.2, false},
        {"started well before it was sent", sentPairCall(talu, 5), heardAs(sentPairCall(talu, 5)), -0.9, false},
        {"cut, its button not known", sentPairCall(talu, 5), heardAs(cutPair), 0.05, true},
        {"the grid call", sentGridCall(8, 2), heardAs(sentGridCall(8, 2)), 0.05, true},
        {"another grid call", sentGridCall(8, 2), heardAs(sentGridCall(2, 8)), 0.05, false},
        {"a circular", sentCircular(7), heardAs(sentCircular(7)), 0.05, true},
        {"the other circular", sentCircular(7), heardAs(sentCircular(11)), 0.05, false},
        {"a role tone", sentRoleTone(1, true), heardAs(sentRoleTone(1, true)), 0.05, true},
        {"another role", sentRoleTone(1, true), heardAs(sentRoleTone(2, true)), 0.05, false},
        {"the clearing tone", sentClearing(&talu), heardAs(sentClearing(&talu)), 0.05, true},
        {"the other clearing tone", sentClearing(&talu), heardAs(sentClearing(&sip1)), 0.05, false},
        {"key-down", sentKeyDown(), heardAs(sentKeyDown()), 0.05, true},
        {"key-up for key-down", sentKeyDown(), heardAs(sentKeyUp()), 0.05, false},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model for each case, so that no row left waiting by an earlier case can be
        // marked by this one.
        CallStackModel m;
        m.addSent(c.sent, wall, line);
        const bool marked = m.addHeard(c.heard, wall, line + c.heardStart);
        EXPECT_EQ(marked, c.marks);
        ASSERT_EQ(m.rowCount(), c.marks ? 1 : 2);
        // The last row is the oldest, so this is the sent row whether or not the heard call was
        // listed above it.
        EXPECT_EQ(m.at(m.rowCount() - 1).heard, c.marks);
        if (!c.marks) {
            EXPECT_EQ(m.cellText(0, CallStackModel::DirectionColumn), "принят");
        }
    }
}

TEST_F(CallStackModelTest, ASentRowShowsWhatTheLineMeasuredOnceHeard)
{
    model.addSent(sentPairCall(kCallModes[0], 5), wall, line);
    EXPECT_EQ(cell(0, CallStackModel::DirectionColumn), "передан");
    EXPECT_EQ(cell(0, CallStackModel::CallColumn), "TALU 05 \"7 - 15\"");
    EXPECT_EQ(cell(0, CallStackModel::LevelColumn), "");

    model.addHeard(heardAs(sentPairCall(kCallModes[0], 5), -6.04, 41.26), wall, line + 0.04);
    EXPECT_EQ(cell(0, CallStackModel::DirectionColumn), "передан, услышан");
    // Level and ratio are shown with one decimal: -6.04 becomes -6.0 and 41.26 becomes 41.3.
    EXPECT_EQ(cell(0, CallStackModel::LevelColumn), "-6.0");
    EXPECT_EQ(cell(0, CallStackModel::SnrColumn), "41.3");
}

// Pressed twice, the first call is cut by the second: each heard call marks
// its own row, oldest first.
TEST_F(CallStackModelTest, TheSameCallTwiceMarksEachRowOnce)
{
    const Event call = sentPairCall(kCallModes[1], 9);
    Event cutShort = cut(call);
    // 200 ms is the gap between the two sends, as the second press cuts the first call off.
    cutShort.lengthMs = 200;
    model.addSent(call, wall, line);
    model.addSent(call, wall, line + 0.2);
    EXPECT_TRUE(model.addHeard(heardAs(cutShort), wall, line + 0.03));
    EXPECT_TRUE(model.addHeard(heardAs(call), wall, line + 0.23));
    // Both sent rows are already marked and a row is marked only once, so this copy is listed on
    // top and moves them to rows 1 and 2.
    EXPECT_FALSE(model.addHeard(heardAs(call), wall, line + 0.9)) << "a third one was not sent";
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.cellText(2, CallStackModel::DirectionColumn), "передан, услышан прерванным");
    EXPECT_EQ(model.cellText(1, CallStackModel::DirectionColumn), "передан, услышан");
    EXPECT_EQ(model.cellText(0, CallStackModel::DirectionColumn), "принят");
}

// The pilot's row waits for as long as the key is down, then 1 s more.
TEST_F(CallStackModelTest, ThePilotWaitsUntilItsKeyIsUp)
{
    const uint64_t id = model.addSent(sentPilot(), wall, line);
    Event pilot = heardAs(sentPilot());
    pilot.lengthMs = 30000;
    // The end of a held key is not known at the send, so it is set later through the row's id.
    // With the end at 30 s the row waits until 31 s, and the heard pilot ends at 30.325 s.
    model.setSentEnd(id, line + 30.0);
    EXPECT_TRUE(model.addHeard(pilot, wall, line + 0.325)) << "its tail ends 0.3 s after the key";
    EXPECT_EQ(model.cellText(0, CallStackModel::CallColumn), "PRD-3300");

    const uint64_t late = model.addSent(sentPilot(), wall, line + 40.0);
    // Here the key is up at 41 s, so the wait ends at 42 s, but a 30 s pilot starting at 40.3 s
    // ends at 70.3 s. It gets its own row, whose text includes the measured length.
    model.setSentEnd(late, line + 41.0);
    EXPECT_FALSE(model.addHeard(pilot, wall, line + 40.3)) << "30 s of pilot for a key held 1 s";
    EXPECT_EQ(model.cellText(0, CallStackModel::CallColumn), "PRD-3300 30.0 s");
}

TEST_F(CallStackModelTest, KeepsTheNewestRowsOnly)
{
    for (int i = 0; i < CallStackModel::kMaxRows + 10; ++i) {
        Event tone;
        // A frequency of its own for each call lets the text tell which rows survived. Nothing was
        // sent, so every call adds a row.
        tone.tones = {{400.0 + i, 600.0}};
        model.addHeard(tone, wall + std::chrono::seconds(i), line + i);
    }
    ASSERT_EQ(model.rowCount(), CallStackModel::kMaxRows);
    // The last call has i = kMaxRows + 9, so 659 Hz holds for a kMaxRows of 250 and changes with
    // it. The 410 Hz below does not: calls 0 to 9, at 400 to 409 Hz, are dropped whatever the
    // limit.
    EXPECT_EQ(cell(0, CallStackModel::CallColumn), "Tone 659 Hz") << "newest on top";
    EXPECT_EQ(cell(CallStackModel::kMaxRows - 1, CallStackModel::CallColumn), "Tone 410 Hz") << "oldest ten gone";
}

}  // namespace
}  // namespace talu::test
