// SPDX-License-Identifier: Apache-2.0
#include "calls/CallTables.h"
#include "calls/ModeTable.h"
#include "console/CallModes.h"
#include "console/Unit4.h"
#include "platform/audio/PcmFormat.h"
#include "support/WindowFixture.h"
#include "tones/Audio.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

using namespace talu::calls;
using namespace talu::console;
using talu::platform::audio::kResultBadFormat;
using talu::platform::audio::kResultNoDriver;
using talu::platform::ui::TFreeButton;

namespace talu::test {
namespace {

// Drives the form's buttons with synthetic mouse events and compares the display text, the tone
// blocks queued or written and the state of the transmit controls. A typical test picks a mode
// with SetCallMode, clicks, and reads the outcome at once, since the click returns after its
// sequence has been generated. Playing is a separate step: tests about cuts, closing and failed
// opens move or disturb the simulated card between clicks. clickObservingFirstPump looks inside a
// click instead, at the moment its handler first processes messages.
class CommandsTest : public WindowFixture {
protected:
    // What the display shows and how much is queued at the sequence's first
    // message pump, observed from a zero timer that fires there.
    struct Seen {
        QString text;
        size_t queued = 0;
        // Stays false if the click returned without processing messages, which tells a real
        // observation from the default values.
        bool fired = false;
    };
    Seen clickObservingFirstPump(QWidget* w)
    {
        Seen seen;
        // Armed before the click so that it is already due at the handler's first pump. With the
        // form as context object, Qt drops the timer if the form is destroyed first.
        QTimer::singleShot(0, form.get(), [&] { seen = {display(), toneQueued(), true}; });
        click(w);
        return seen;
    }
};

// One click and its result. The button is looked up through a function because the form belongs to
// the running test; blocks is the queue length right after the click, 0 for a command that sends
// nothing.
struct TextRow {
    const char* name;
    int mode;
    std::function<TFreeButton*(TForm1&)> button;
    const char* text;
    size_t blocks;
};

TEST_F(CommandsTest, EachCommandWritesItsTextAndQueuesItsCall)
{
    const TextRow rows[] = {
        {"call 5, mode 0", 0, [](TForm1& f) { return f.FreeButton5; }, " 5 1207/1479", 30},
        {"call 14, mode 2", 2, [](TForm1& f) { return f.FreeButton14; }, " 14 1581/1411", 10},
        {"clear, mode 0", 0, [](TForm1& f) { return f.FreeButton31; }, "OTB-1139", 31},
        {"clear, mode 1", 1, [](TForm1& f) { return f.FreeButton31; }, "OTB-1071/1207", 10},
        {"DSP", 0, [](TForm1& f) { return f.FreeButton33; }, "DSP-1400", 400},
        {"DNC", 1, [](TForm1& f) { return f.FreeButton34; }, "DNC-700", 400},
        {"LOK", 2, [](TForm1& f) { return f.FreeButton35; }, "LOK-1000", 400},
        {"REM", 0, [](TForm1& f) { return f.FreeButton36; }, "REM-2100", 400},
        {"grid 8-2", 3, [](TForm1& f) { return f.dtivButton(8, 2); }, " 890/430", 48},
        {"grid 11-7", 3, [](TForm1& f) { return f.dtivButton(11, 7); }, " 1620/2000", 48},
        {"circular 7", 3, [](TForm1& f) { return f.FreeButton43; }, "Circular 2/7", 257},
        {"circular 11", 3, [](TForm1& f) { return f.FreeButton44; }, "Circular 2/11", 385},
        {"mode 1", 0, [](TForm1& f) { return f.FreeButton38; }, "Mode SR34sip1", 0},
        {"mode 3", 0, [](TForm1& f) { return f.FreeButton42; }, "Mode DTIV", 0},
    };
    for (const TextRow& r : rows) {
        SCOPED_TRACE(r.name);
        SetCallMode(r.mode);
        // The mode rows expect 0 blocks, which needs an emptied queue: the row before "mode 1"
        // leaves 385 blocks behind.
        talu::tones::WaveOutHandle->reset();
        click(r.button(*form));
        EXPECT_EQ(display(), QString::fromUtf8(r.text));
        EXPECT_EQ(toneQueued(), r.blocks);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

// The handlers write the clearing and keying texts themselves; in every mode
// with a bottom row they must name what that mode's row sends.
TEST_F(CommandsTest, BottomRowTextsNameWhatEachModeSends)
{
    for (int32_t m = 0; m < int32_t(kCallModes.size()); ++m) {
        const CallModeRow& row = kCallModes[size_t(m)];
        if (row.dtivPanels) continue;  // the panel covers the bottom row
        SCOPED_TRACE(row.text);
        SetCallMode(m);
        const ModeTone& clearing = *row.clearing;
        std::string cleared = "OTB-" + std::to_string(clearing.first);
        // The second number is named only if the switch to it comes before the sequence ends: mode
        // 1 gives OTB-1071/1207, mode 0 stops at OTB-1139.
        if (clearing.switchBlock < clearing.blocks) cleared += "/" + std::to_string(clearing.second);
        talu::tones::WaveOutHandle->reset();
        click(form->FreeButton31);
        EXPECT_EQ(display().toStdString(), cleared);
        EXPECT_EQ(toneQueued(), size_t(clearing.blocks));

        // Drops the clearing sequence, so that the count after the press is that of the press
        // alone.
        talu::tones::WaveOutHandle->reset();
        press(form->FreeButton32);
        EXPECT_EQ(form->ALSignalGen1->Enabled(), row.pilotKeying);
        EXPECT_EQ(display(), row.pilotKeying ? "PRD-3300" : "PRD-2227/2295");
        // Pilot keying switches the generator on and queues nothing; the other modes send a burst
        // of four blocks and leave the generator off.
        EXPECT_EQ(toneQueued(), row.pilotKeying ? 0u : 4u);
        release(form->FreeButton32);
        EXPECT_FALSE(form->ALSignalGen1->Enabled());
        EXPECT_EQ(display(), row.pilotKeying ? "PRM- - - -" : "PRM-2295/2227");
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(CommandsTest, TextsShowBeforeOrAfterTheirSequence)
{
    struct Row {
        // Its first letter matters: in mode 3 a name starting with 'c' is a circular call,
        // expected to have no block queued at the first pump, while "grid 1-2" expects three.
        const char* name;
        int mode;
        std::function<TFreeButton*(TForm1&)> button;
        const char* atFirstPump;  // nullptr: the previous text
    };
    const Row rows[] = {
        {"clear, mode 0", 0, [](TForm1& f) { return f.FreeButton31; }, "OTB-1139"},
        {"clear, mode 1", 1, [](TForm1& f) { return f.FreeButton31; }, nullptr},
        {"clear, mode 2", 2, [](TForm1& f) { return f.FreeButton31; }, nullptr},
        {"role DNC", 0, [](TForm1& f) { return f.FreeButton34; }, nullptr},
        {"call 1, mode 0", 0, [](TForm1& f) { return f.FreeButton1; }, nullptr},
        {"circular 11", 3, [](TForm1& f) { return f.FreeButton44; }, "Circular 2/11"},
        {"grid 1-2", 3, [](TForm1& f) { return f.dtivButton(1, 2); }, " 316/430"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetCallMode(r.mode);
        // Read after the mode is set, because setting it may itself change the display.
        const QString before = display();
        const Seen seen = clickObservingFirstPump(r.button(*form));
        // Without a pump inside the click the comparisons below would look at default values.
        ASSERT_TRUE(seen.fired);
        EXPECT_EQ(seen.text, r.atFirstPump ? QString::fromUtf8(r.atFirstPump) : before);
        // Circular calls pump before their first block; the others once
        // three blocks are queued, so that a slow pump leaves no gap.
        EXPECT_EQ(seen.queued, r.mode == 3 && r.name[0] == 'c' ? 0u : 3u);
    }
}

TEST_F(CommandsTest, TransmitStateFollowsTheButtons)
{
    // Reads the four flags in the order of S below, so that one comparison covers the whole
    // transmit state.
    auto state = [&] {
        return std::array<bool, 4>{form->ALSignalGen1->Enabled(), form->ALAudioOut1->Enabled(),
                                   form->FreeButton40->isEnabled(), form->FreeButton41->isEnabled()};
    };
    using S = std::array<bool, 4>;  // generator, output, ПРД, ПРМ

    // Mode 0: push-to-talk keys the pilot, the buttons latch it.
    press(form->FreeButton32);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(state(), (S{true, true, true, true}));
    EXPECT_EQ(display(), "PRD-3300");
    release(form->FreeButton32);
    EXPECT_EQ(state(), (S{false, false, true, true}));
    EXPECT_EQ(display(), "PRM- - - -");
    click(form->FreeButton40);
    // The latch disables its own button and leaves ПРМ enabled as the way back.
    EXPECT_EQ(state(), (S{true, true, false, true}));
    EXPECT_EQ(display(), "PRD-3300");
    // Releasing push-to-talk after ПРД switches the pilot off; ПРД stays disabled.
    press(form->FreeButton32);
    release(form->FreeButton32);
    EXPECT_EQ(state(), (S{false, false, false, true}));
    click(form->FreeButton41);
    EXPECT_EQ(state(), (S{false, false, true, false}));
    click(form->FreeButton41);  // disabled: nothing happens
    EXPECT_EQ(state(), (S{false, false, true, false}));

    // Mode 1: the bursts, the generator untouched.
    click(form->FreeButton40);  // generator on in mode 0
    SetCallMode(1);
    EXPECT_TRUE(form->ALSignalGen1->Enabled()) << "a mode change leaves the pilot chain alone";
    // The tone output's running count of blocks; the expectations below are offsets from it.
    const uint64_t written = toneWritten();
    click(form->FreeButton41);
    // The generator is still on from mode 0: ПРМ in mode 1 sends its burst and closes the output
    // but does not touch the generator.
    EXPECT_EQ(state(), (S{true, false, true, false}));
    EXPECT_EQ(display(), "PRM-2295/2227");
    EXPECT_EQ(toneWritten(), written + 4);
    press(form->FreeButton32);
    EXPECT_EQ(display(), "PRD-2227/2295");
    EXPECT_EQ(state(), (S{true, true, true, false}));
    release(form->FreeButton32);
    EXPECT_EQ(display(), "PRM-2295/2227");
    // Three bursts of four blocks since the count was taken: the ПРМ click, the press and the
    // release.
    EXPECT_EQ(toneWritten(), written + 12);
    SetCallMode(0);
    // ПРМ is disabled at this point, so ПРД has to be clicked first to make it clickable again.
    // Back in mode 0, ПРМ then switches off the generator that mode 1 left on.
    click(form->FreeButton40);
    click(form->FreeButton41);
    EXPECT_EQ(state(), (S{false, false, true, false}));
}

TEST_F(CommandsTest, PushToTalkReleasedWithAnotherButtonOutsideRaisesNoRelease)
{
    SetCallMode(1);
    press(form->FreeButton32, Qt::RightButton);
    EXPECT_TRUE(form->ALAudioOut1->Enabled());
    // The pointer is outside the button when the right button comes up, so the handler for the
    // release does not run and the line stays keyed.
    release(form->FreeButton32, Qt::RightButton, QPoint(-40, -40));
    EXPECT_TRUE(form->ALAudioOut1->Enabled());
    EXPECT_EQ(display(), "PRD-2227/2295");
}

TEST_F(CommandsTest, DoubleClicks)
{
    // A call button: one call.
    doubleClick(form->FreeButton5);
    // Runs whatever the double click may have left in the event queue, so that a second call would
    // show in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(toneWritten(), 30u);
    // Push-to-talk in mode 1: two presses and two releases, four bursts.
    SetCallMode(1);
    doubleClick(form->FreeButton32);
    QCoreApplication::processEvents();
    // Four bursts of four blocks on top of the 30 blocks of the call.
    EXPECT_EQ(toneWritten(), 30u + 16u);
    EXPECT_EQ(display(), "PRM-2295/2227");
    EXPECT_FALSE(form->ALAudioOut1->Enabled());
}

TEST_F(CommandsTest, AClickDuringGenerationWaitsForTheSequence)
{
    // Collects one entry for each run of the timer; exactly one entry, checked right after the
    // click, proves that the role click fell inside the call's generation.
    std::vector<QString> textsAtRoleClick;
    QTimer::singleShot(0, form.get(), [&] {
        textsAtRoleClick.push_back(display());
        click(form->FreeButton33);  // ДСП, while call 5 is still generating
    });
    click(form->FreeButton5);
    ASSERT_EQ(textsAtRoleClick.size(), 1u);
    EXPECT_EQ(display(), " 5 1207/1479") << "the role tone did not run inside the call";
    EXPECT_EQ(toneWritten(), 30u);
    // The postponed role click runs from here, once the call's handler has returned.
    QCoreApplication::processEvents();
    EXPECT_EQ(display(), "DSP-1400");
    // Both sequences were written in full, 30 + 400, but the queue below holds just the last 400:
    // the role tone replaced the call.
    EXPECT_EQ(toneWritten(), 430u);
    EXPECT_EQ(toneQueued(), 400u) << "the newest command is what is heard";
    card->step(3 * 1103);
    EXPECT_EQ(card->rewrittenBlocks(), 0u);
}

TEST_F(CommandsTest, ANewCallCutsOffASoundingOne)
{
    click(form->FreeButton33);
    // With blocks of 1103 frames this is four whole blocks and part of the fifth, so the click
    // lands in the middle of a block.
    card->step(5000);
    const uint64_t cut = card->now();
    click(form->FreeButton5);
    // Ten blocks more than the call needs, so that it plays to its end.
    card->step(40 * 1103);
    EXPECT_EQ(card->rewrittenBlocks(), 0u);
    const auto rows = card->playedBlocks("Tone output");
    // The 30 blocks of the call and at least one of the role tone, without which there would be no
    // cut to look at.
    ASSERT_GE(rows.size(), 31u);
    // The role tone's block under way was cut at the click; the call's first
    // block starts right there.
    size_t firstOfCall = 0;
    while (firstOfCall < rows.size() && rows[firstOfCall].startFrame < cut) ++firstOfCall;
    ASSERT_LT(firstOfCall, rows.size());
    EXPECT_TRUE(rows[firstOfCall - 1].cut);
    EXPECT_EQ(rows[firstOfCall].startFrame, cut);
    EXPECT_EQ(rows.size() - firstOfCall, 30u);
}

TEST_F(CommandsTest, ACallWithTheOutputUnavailableShowsTheErrorAndNoText)
{
    card->loseServer();
    // Opens now fail with this result, so a click has to go through the error path instead of
    // generating.
    card->failOpens(kResultBadFormat);
    struct Row {
        std::function<TFreeButton*(TForm1&)> button;
        int mode;
    };
    // clang-format off
    const Row rows[] = {
        {[](TForm1& f) { return f.FreeButton5; }, 0},
        {[](TForm1& f) { return f.FreeButton31; }, 0},
        {[](TForm1& f) { return f.FreeButton31; }, 1},
        {[](TForm1& f) { return f.FreeButton43; }, 3},
        {[](TForm1& f) { return f.dtivButton(2, 1); }, 3},
    };
    // clang-format on
    for (const Row& r : rows) {
        SetCallMode(r.mode);
        const QString before = display();
        // Cleared for each row, so that the count of one below belongs to this click.
        errors.clear();
        click(r.button(*form));
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0], "Can't open audio device. - 32 - 20.");
        // This includes commands that normally write their text by the first pump, such as
        // clearing in mode 0: a failed open must come before the text.
        EXPECT_EQ(display(), before);
        EXPECT_EQ(toneWritten(), 0u);
    }
    EXPECT_FALSE(form->FreeButton5->isPressedLook()) << "the button came back to rest";

    // The server comes back: the next call reopens the output and plays.
    card->failOpens(0, 0);
    // Both obstacles have to go, the failing opens and the lost server, before the next click can
    // open the output.
    card->restoreServer();
    SetCallMode(0);
    click(form->FreeButton5);
    EXPECT_EQ(display(), " 5 1207/1479");
    EXPECT_EQ(toneQueued(), 30u);
}

// The tone output is opened again at a call while the server does not
// answer: the call is queued at once; if the server then refuses the set-up
// the call was never heard, and the box says so (once); if it answers, the
// call plays and nothing is reported.
TEST_F(CommandsTest, ACallOnAnOutputStillBeingSetUpIsToldWhenTheSetUpFails)
{
    // The refusal comes first and the good answer second, so the second round also shows that a
    // call works after a failed set-up.
    for (const uint32_t answer : {uint32_t(kResultNoDriver), uint32_t(0)}) {
        SCOPED_TRACE(answer);
        errors.clear();
        card->loseServer();
        card->restoreServer();
        // Losing the server makes the click open the output anew; the stall then holds that open
        // without an answer, while the click itself already returns.
        card->stallOpens();
        click(form->FreeButton5);
        EXPECT_EQ(display(), " 5 1207/1479");
        ASSERT_EQ(toneQueued(), 30u);
        card->releaseStall(answer);
        // The outcome reaches the window through the event loop; a few rounds give a second,
        // unwanted box the chance to appear too.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        if (answer != 0) {
            ASSERT_EQ(errors.size(), 1) << errors.join("; ").toStdString();
            EXPECT_EQ(errors.front(), "Can't open audio device. - 6 - 6.");
        } else {
            EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
            // Exactly the length of the call, 30 blocks, after which the queue must be empty.
            card->step(30 * 1103);
            EXPECT_EQ(toneQueued(), 0u) << "the call did not play";
        }
    }
}

TEST_F(CommandsTest, ClosingTheWindowCutsTheToneOutput)
{
    click(form->FreeButton33);
    // Still inside the first of the role tone's 400 blocks, so nearly the whole tone is queued
    // when the window goes.
    card->step(1000);
    form.reset();
    EXPECT_EQ(card->openOutputs("Tone output"), 0u);
    const uint64_t at = card->now();
    card->step(2000);
    // Looks at the mixed line from the moment of closing: 2000 frames that the role tone would
    // have filled.
    for (int16_t s : card->line(at)) ASSERT_EQ(s, 0);
}

}  // namespace
}  // namespace talu::test
