// SPDX-License-Identifier: Apache-2.0
#include "calls/CallTables.h"
#include "calls/ModeTable.h"
#include "console/CallModes.h"
#include "console/CallStack.h"
#include "console/SentCalls.h"
#include "console/Unit4.h"
#include "support/Eventually.h"
#include "support/WindowFixture.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTableView>

#include <cmath>
#include <functional>
#include <vector>

using namespace talu::console;
using talu::calls::kCallModes;
using talu::platform::ui::TFreeButton;

namespace talu::test {
namespace {

class CallStackTest : public WindowFixture {
protected:
    CallStackModel& stack() { return form->callStack().model(); }
    QString top(int column) { return stack().rowCount() ? stack().cellText(0, column) : QString(); }

    // Steps `seconds` of line one capture buffer at a time, each delivered by
    // the capture thread, then lets the stack's decoder catch up and its
    // results reach the window. The card runs far faster than real time: the
    // decoder is waited for every 2 s of line, as real time would give it
    // room, so that its ring never overflows.
    void run(double seconds)
    {
        const int buffers = int(std::ceil(seconds * 22050 / 1024));
        for (int i = 0; i < buffers; ++i) {
            const uint64_t delivered = form->ALAudioIn1->deliveredBuffers();
            card->step(1024);
            eventually([&] { return form->ALAudioIn1->deliveredBuffers() != delivered; },
                       std::chrono::milliseconds(2000));
            if (i % 43 == 42) form->callStack().lineDecoder().waitDecoded();
        }
        form->callStack().lineDecoder().waitDecoded();
        QCoreApplication::processEvents();
        ASSERT_EQ(form->callStack().lineDecoder().droppedSamples(), 0u);
    }

    // Plays `samples` into the line from now on, as another console would.
    void playIntoLine(std::vector<int16_t> samples)
    {
        const uint64_t start = card->now();
        card->setInputLoopback(false);
        card->setInputSignal([samples = std::move(samples), start](uint64_t frame) -> int16_t {
            return frame >= start && frame - start < samples.size() ? samples[size_t(frame - start)] : int16_t(0);
        });
    }
};

struct SentCase {
    const char* name;
    int mode;
    std::function<TFreeButton*(TForm1&)> button;
    const char* call;
    double seconds;
};

// What the console sends is listed once, as it is queued, and marked heard
// once the line (here the card's own output) has carried it.
TEST_F(CallStackTest, EachCallSentIsListedOnceAndMarkedHeard)
{
    const SentCase cases[] = {
        {"pair, TALU", 0, [](TForm1& f) { return f.FreeButton5; }, "TALU 05 \"7 - 15\"", 1.5},
        {"pair, SR34sip1", 1, [](TForm1& f) { return f.FreeButton27; }, "SR34sip1 27 \"2 - 14\"", 0.5},
        {"pair, SR34sip2", 2, [](TForm1& f) { return f.FreeButton14; }, "SR34sip2 14 \"17 - 12\"", 0.5},
        {"grid", 3, [](TForm1& f) { return f.dtivButton(8, 2); }, "DTIV 8 - 2", 2.4},
        {"circular", 3, [](TForm1& f) { return f.FreeButton43; }, "Circular 2/7", 12.9},
        {"clearing, TALU", 0, [](TForm1& f) { return f.FreeButton31; }, "OTB-1139", 1.55},
        {"clearing, SR34sip2", 2, [](TForm1& f) { return f.FreeButton31; }, "OTB-1071/1207", 0.5},
        {"role with 3300 Hz", 0, [](TForm1& f) { return f.FreeButton33; }, "DSP-1400", 20.0},
        {"role", 1, [](TForm1& f) { return f.FreeButton35; }, "LOK-1000", 20.0},
    };
    card->setInputLoopback(true);
    run(0.5);
    for (const SentCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetCallMode(c.mode);
        const int rows = stack().rowCount();
        click(c.button(*form));
        ASSERT_EQ(stack().rowCount(), rows + 1);
        EXPECT_EQ(top(CallStackModel::DirectionColumn), "передан");
        EXPECT_EQ(top(CallStackModel::CallColumn), QString::fromUtf8(c.call));
        run(c.seconds + 0.6);
        EXPECT_EQ(stack().rowCount(), rows + 1) << "heard as a call of its own: " << top(2).toStdString();
        EXPECT_EQ(stack().cellText(0, CallStackModel::DirectionColumn), "передан, услышан");
        EXPECT_FALSE(stack().cellText(0, CallStackModel::LevelColumn).isEmpty());
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(CallStackTest, KeyBurstsAreListedAndMarkedHeard)
{
    card->setInputLoopback(true);
    SetCallMode(1);
    press(form->FreeButton32);
    run(0.8);
    release(form->FreeButton32);
    run(0.8);
    ASSERT_EQ(stack().rowCount(), 2);
    EXPECT_EQ(stack().cellText(1, CallStackModel::CallColumn), "PRD-2227/2295");
    EXPECT_EQ(stack().cellText(0, CallStackModel::CallColumn), "PRM-2295/2227");
    EXPECT_EQ(stack().cellText(1, CallStackModel::DirectionColumn), "передан, услышан");
    EXPECT_EQ(stack().cellText(0, CallStackModel::DirectionColumn), "передан, услышан");
}

// A call that another console put on the line is listed as heard, with its
// name; calling back from it chooses its mode and sends exactly what a click
// on its button sends.
TEST_F(CallStackTest, ACallHeardIsNamedAndCalledBackAsItsClicksWould)
{
    SetCallMode(0);
    uint64_t from = card->now();
    click(form->FreeButton5);
    run(1.6);
    const std::vector<int16_t> call = card->streamSignal("Tone output", from);
    ASSERT_GE(call.size(), size_t(30 * 1103));
    run(1.2);  // the sent row no longer waits
    ASSERT_EQ(stack().rowCount(), 1);
    EXPECT_EQ(top(CallStackModel::DirectionColumn), "передан") << "the line never carried it";

    SetCallMode(2);
    playIntoLine(call);
    run(2.2);
    ASSERT_EQ(stack().rowCount(), 2);
    EXPECT_EQ(top(CallStackModel::DirectionColumn), "принят");
    EXPECT_EQ(top(CallStackModel::CallColumn), "TALU 05 \"7 - 15\"");
    EXPECT_EQ(form->callStack().window().lastHeardText(), "Принят: TALU 05 \"7 - 15\"");

    from = card->now();
    form->callBack(stack().at(0));
    EXPECT_EQ(CallMode, 0);
    EXPECT_EQ(display(), " 5 1207/1479");
    EXPECT_EQ(stack().rowCount(), 3) << "the call back is listed as sent";
    run(1.6);
    const std::vector<int16_t> again = card->streamSignal("Tone output", from);
    ASSERT_GE(again.size(), size_t(30 * 1103));
    EXPECT_TRUE(std::equal(call.begin(), call.begin() + 30 * 1103, again.begin()));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(CallStackTest, RowsItCannotTellCallNothing)
{
    decoder::Event cutCall;
    cutCall.kind = decoder::EventKind::PairCall;
    cutCall.complete = false;
    cutCall.identity.modes = {"TALU", "SR34sip1"};
    cutCall.identity.caption = "7 - 15";
    decoder::Event role;
    role.kind = decoder::EventKind::RoleTone;
    role.identity.role = "DSP";
    const auto makeRow = [](StackDirection direction, const decoder::Event& call) {
        StackRow r;
        r.direction = direction;
        r.call = call;
        return r;
    };
    const StackRow heardCut = makeRow(StackDirection::Heard, cutCall);
    const StackRow heardRole = makeRow(StackDirection::Heard, role);
    const StackRow sent = makeRow(StackDirection::Sent, sentPairCall(kCallModes[1], 4));
    SetCallMode(2);
    for (const StackRow* row : {&heardCut, &heardRole, &sent}) {
        form->callBack(*row);
        EXPECT_EQ(CallMode, 2);
        EXPECT_EQ(toneWritten(), 0u);
    }
}

// Enter on a row of the stack's window calls back, as a double click does.
TEST_F(CallStackTest, EnterOnAHeardRowCallsBack)
{
    SetCallMode(3);
    uint64_t from = card->now();
    click(form->dtivButton(4, 9));
    run(2.5);
    playIntoLine(card->streamSignal("Tone output", from));
    run(3.5);
    ASSERT_EQ(stack().rowCount(), 2);
    ASSERT_EQ(top(CallStackModel::DirectionColumn), "принят");
    SetCallMode(0);
    CallStackWindow& window = form->callStack().window();
    window.bringUp();
    QTableView* view = window.view();
    view->setCurrentIndex(stack().index(0, 0));
    const uint64_t written = toneWritten();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &enter);
    EXPECT_EQ(CallMode, 3);
    EXPECT_EQ(toneWritten(), written + 48);
    EXPECT_EQ(display(), " 795/1215");
}

}  // namespace
}  // namespace talu::test
