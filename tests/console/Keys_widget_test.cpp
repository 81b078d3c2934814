// SPDX-License-Identifier: Apache-2.0
#include "console/CallModes.h"
#include "console/KeyMap.h"
#include "console/Unit4.h"
#include "support/Eventually.h"
#include "support/WindowFixture.h"
#include "tones/Audio.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTest>

#include <chrono>
#include <functional>
#include <vector>

using namespace talu::console;
using talu::platform::ui::TFreeButton;

namespace talu::test {
namespace {

using namespace std::chrono_literals;

// Sends key events to the form and expects what the mouse would have done: the same samples on the
// tone output, the same display text and the same keying. The path runs through hear, which
// silences the card, performs an action and returns what was played. A key release takes effect
// only after a short grace, so tests go through letGo or settle before they look at the result of
// one. The later tests cover the frame around a chosen button, auto-repeat and loss of focus, and
// TransmitLimitTest adds a one-second limit on keying.
constexpr uint64_t kBlockFrames = 1103;
// One block more than the 400 of a role tone, so stepping this far is enough for the sequences
// sent here to play out.
constexpr uint64_t kLongestSequenceFrames = 401 * kBlockFrames;

class KeysTest : public WindowFixture {
protected:
    // Whole key strokes, press and release, made by QTest. The grace of a push-to-talk release may
    // still be running when this returns.
    void keys(std::initializer_list<int> list, Qt::KeyboardModifiers modifiers = {})
    {
        for (int k : list) QTest::keyClick(form.get(), Qt::Key(k), modifiers);
    }
    // One half of a key stroke, with the repeat mark and time stamp under the test's control.
    // sendEvent delivers it directly, so the form has handled it on return.
    void sendKey(QEvent::Type type, int key, bool autoRepeat = false, unsigned long timestamp = 0)
    {
        QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
        event.setTimestamp(timestamp);
        QApplication::sendEvent(form.get(), &event);
    }
    // A push-to-talk key let go: its release waits a moment for the press
    // that would make it half of an auto-repeat pair.
    void letGo(int key)
    {
        sendKey(QEvent::KeyRelease, key);
        settle();
    }
    // Until a release waiting out its grace has been applied; a fixed wait
    // is too short on a loaded machine.
    void settle()
    {
        // The five seconds are an upper bound; the wait ends as soon as the release has been
        // applied. Events have to be processed meanwhile, or the grace could not run out. A
        // failure here leaves this helper, not the test that called it.
        ASSERT_TRUE(
            eventually([this] { return !form->windowKeys().releasePending(); }, 5s, WhileWaiting::ProcessEvents));
    }

    // What the tone output played after `act`, with the display after it.
    struct Heard {
        std::vector<int16_t> tone;
        QString text;
    };
    // Mode, silence and start mark come before the action, so that no sound from earlier gets into
    // the samples. Runs by key and by click can then be compared sample for sample.
    Heard hear(int mode, const std::function<void()>& act)
    {
        SetCallMode(mode);
        tones::WaveOutHandle->reset();
        // Plays out what may still be on its way to the card after the reset, before the start is
        // marked.
        card->stepUntilIdle(kLongestSequenceFrames);
        const uint64_t from = card->now();
        act();
        // In mode 1 the release of Space sends a burst of its own, which must be queued before the
        // card is run to its end.
        settle();
        card->stepUntilIdle(kLongestSequenceFrames);
        return {card->streamSignal("Tone output", from), display()};
    }
};

// An empty vector counts as silent too, so a case in which nothing was played at all passes.
bool silent(const std::vector<int16_t>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; });
}

// A series of keys pressed in a given mode, the control they stand for and the display they should
// leave. Keys carry their modifiers because keypad digits differ from the digit row by the
// modifier alone.
struct KeyCase {
    const char* what;
    int mode;
    std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
    // The control whose click the keys stand for; nullptr where that
    // click does nothing (silence, the display as it was).
    std::function<TFreeButton*(TForm1&)> control;
    const char* text;  // the display after them
};

// Every key of the table, beside the click on its control: the same
// samples, the same display text.
TEST_F(KeysTest, EachKeyDoesWhatTheClickOnItsControlDoes)
{
    const Qt::KeyboardModifiers none{}, pad = Qt::KeypadModifier;
    // Rows without a control mostly expect the text of the mode, which shows that the keys wrote
    // nothing over it. In "arrows round the diagonal" the cells are 1 - 2, 1 - 3, 2 - 3 and then 4
    // - 3, as 3 - 3 is skipped.
    const KeyCase cases[] = {
        {"F1", 1, {{Qt::Key_F1, none}}, [](TForm1& f) { return f.FreeButton37; }, "Mode TALU"},
        {"F2", 0, {{Qt::Key_F2, none}}, [](TForm1& f) { return f.FreeButton38; }, "Mode SR34sip1"},
        {"F3", 0, {{Qt::Key_F3, none}}, [](TForm1& f) { return f.FreeButton39; }, "Mode SR34sip2"},
        {"F4", 0, {{Qt::Key_F4, none}}, [](TForm1& f) { return f.FreeButton42; }, "Mode DTIV"},
        {"0 5 Enter",
         0,
         {{Qt::Key_0, none}, {Qt::Key_5, none}, {Qt::Key_Return, none}},
         [](TForm1& f) { return f.FreeButton5; },
         " 5 1207/1479"},
        {"keypad 1 4 Enter",
         2,
         {{Qt::Key_1, pad}, {Qt::Key_4, pad}, {Qt::Key_Enter, pad}},
         [](TForm1& f) { return f.FreeButton14; },
         " 14 1581/1411"},
        {"a third digit starts anew",
         1,
         {{Qt::Key_0, none}, {Qt::Key_5, none}, {Qt::Key_2, none}, {Qt::Key_8, none}, {Qt::Key_Return, none}},
         [](TForm1& f) { return f.FreeButton28; },
         " 28 1479/1071"},
        {"unused 27 in mode 0",
         0,
         {{Qt::Key_2, none}, {Qt::Key_7, none}, {Qt::Key_Return, none}},
         nullptr,
         "Mode TALU"},
        {"no button 31", 0, {{Qt::Key_3, none}, {Qt::Key_1, none}, {Qt::Key_Return, none}}, nullptr, "Mode TALU"},
        {"Esc forgets",
         0,
         {{Qt::Key_0, none}, {Qt::Key_5, none}, {Qt::Key_Escape, none}, {Qt::Key_Return, none}},
         nullptr,
         "Mode TALU"},
        {"Backspace forgets",
         0,
         {{Qt::Key_0, none}, {Qt::Key_5, none}, {Qt::Key_Backspace, none}, {Qt::Key_Return, none}},
         nullptr,
         "Mode TALU"},
        {"digits under the grid",
         3,
         {{Qt::Key_0, none}, {Qt::Key_5, none}, {Qt::Key_Return, none}},
         nullptr,
         "Mode DTIV"},
        {"arrow then Enter",
         3,
         {{Qt::Key_Down, none}, {Qt::Key_Return, none}},
         [](TForm1& f) { return f.dtivButton(1, 2); },
         " 316/430"},
        {"arrows round the diagonal",
         3,
         {{Qt::Key_Down, none},
          {Qt::Key_Down, none},
          {Qt::Key_Right, none},
          {Qt::Key_Right, none},
          {Qt::Key_Return, none}},
         [](TForm1& f) { return f.dtivButton(4, 3); },
         " 795/585"},
        {"arrows outside DTIV", 0, {{Qt::Key_Down, none}, {Qt::Key_Return, none}}, nullptr, "Mode TALU"},
        {"F5", 0, {{Qt::Key_F5, none}}, [](TForm1& f) { return f.FreeButton33; }, "DSP-1400"},
        {"F6", 1, {{Qt::Key_F6, none}}, [](TForm1& f) { return f.FreeButton34; }, "DNC-700"},
        {"F7", 2, {{Qt::Key_F7, none}}, [](TForm1& f) { return f.FreeButton35; }, "LOK-1000"},
        {"F8", 0, {{Qt::Key_F8, none}}, [](TForm1& f) { return f.FreeButton36; }, "REM-2100"},
        {"F8 under the grid", 3, {{Qt::Key_F8, none}}, nullptr, "Mode DTIV"},
        {"F9, mode 0", 0, {{Qt::Key_F9, none}}, [](TForm1& f) { return f.FreeButton31; }, "OTB-1139"},
        {"F9, mode 1", 1, {{Qt::Key_F9, none}}, [](TForm1& f) { return f.FreeButton31; }, "OTB-1071/1207"},
        {"F10", 3, {{Qt::Key_F10, none}}, [](TForm1& f) { return f.FreeButton43; }, "Circular 2/7"},
        {"F11", 3, {{Qt::Key_F11, none}}, [](TForm1& f) { return f.FreeButton44; }, "Circular 2/11"},
        {"F11 with the panel hidden", 0, {{Qt::Key_F11, none}}, nullptr, "Mode TALU"},
        {"Space, mode 1", 1, {{Qt::Key_Space, none}}, [](TForm1& f) { return f.FreeButton32; }, "PRM-2295/2227"},
        {"F12, mode 1", 1, {{Qt::Key_F12, none}}, [](TForm1& f) { return f.FreeButton40; }, "PRD-2227/2295"},
        {"Tab", 0, {{Qt::Key_Tab, none}}, nullptr, "Mode TALU"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Heard byKeys = hear(c.mode, [&] {
            for (const auto& [key, modifiers] : c.keys) QTest::keyClick(form.get(), Qt::Key(key), modifiers);
        });
        EXPECT_EQ(byKeys.text, QString::fromUtf8(c.text));
        if (!c.control) {
            // There is no click to compare with, so silence is the whole expectation.
            EXPECT_TRUE(silent(byKeys.tone));
            continue;
        }
        // Put the latch back, so that the click starts where the key did.
        if (form->m_keying) click(form->FreeButton41);
        // Sets the same mode again, so that the display and the output start as they did for the
        // keys.
        const Heard byClick = hear(c.mode, [&] { click(c.control(*form)); });
        // Every command but a mode change is heard on the tone output.
        EXPECT_TRUE(byKeys.text.startsWith("Mode") || !silent(byKeys.tone));
        // Compared inside EXPECT_TRUE so that a failure prints the two lengths instead of hundreds
        // of thousands of samples.
        EXPECT_TRUE(byKeys.tone == byClick.tone)
            << byKeys.tone.size() << " samples by key, " << byClick.tone.size() << " by click";
        EXPECT_EQ(byKeys.text, byClick.text);
        // The click on ПРД latched the line as well; without this the next row would begin keyed.
        if (form->m_keying) click(form->FreeButton41);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(KeysTest, TheChoiceIsFramedUntilSentForgottenOrClicked)
{
    // Searches the buttons at all depths of the window, so a frame left on an earlier choice shows
    // as a second entry.
    const auto framed = [&]() {
        std::vector<TFreeButton*> found;
        for (TFreeButton* b : form->findChildren<TFreeButton*>())
            if (b->isSelected()) found.push_back(b);
        return found;
    };
    keys({Qt::Key_0});
    EXPECT_TRUE(framed().empty()) << "one digit chooses nothing yet";
    keys({Qt::Key_9});
    EXPECT_EQ(framed(), std::vector<TFreeButton*>{form->FreeButton9});
    keys({Qt::Key_Return});
    EXPECT_TRUE(framed().empty()) << "sending clears the frame";

    keys({Qt::Key_1, Qt::Key_2});
    EXPECT_EQ(framed(), std::vector<TFreeButton*>{form->FreeButton12});
    click(form->FreeButton33);
    EXPECT_TRUE(framed().empty()) << "a click clears it";

    // The mode key also brings up the grid, which the arrows below need.
    keys({Qt::Key_1, Qt::Key_2, Qt::Key_F4});
    EXPECT_TRUE(framed().empty()) << "a mode key clears it";
    keys({Qt::Key_Down, Qt::Key_Right});
    // Down lands on 1 - 2, and Right passes over the diagonal to 3 - 2.
    EXPECT_EQ(framed(), std::vector<TFreeButton*>{form->dtivButton(3, 2)});
    keys({Qt::Key_Escape});
    EXPECT_TRUE(framed().empty());
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

// The frame is drawn, and only while the button is chosen.
TEST_F(KeysTest, TheFrameShowsOnTheButtonsPicture)
{
    TFreeButton* b = form->FreeButton9;
    // The plain look is the reference: the picture must differ while the button is chosen and be
    // the same again afterwards.
    const QImage before = b->grab().toImage();
    keys({Qt::Key_0, Qt::Key_9});
    const QImage chosen = b->grab().toImage();
    keys({Qt::Key_Escape});
    const QImage after = b->grab().toImage();
    EXPECT_EQ(after, before);
    ASSERT_NE(chosen, before);
    // Three points on the border: the corner, the right edge at half height and the second row of
    // pixels at the middle of the top.
    for (const QPoint p : {QPoint(0, 0), QPoint(b->width() - 1, b->height() / 2), QPoint(b->width() / 2, 1)})
        EXPECT_EQ(chosen.pixelColor(p), QColor(Qt::black)) << p.x() << "," << p.y();
}

TEST_F(KeysTest, SpaceKeysWhileHeldAndItsRepeatIsIgnored)
{
    sendKey(QEvent::KeyPress, Qt::Key_Space);
    EXPECT_TRUE(form->ALSignalGen1->Enabled());
    EXPECT_EQ(display(), "PRD-3300");
    // Taken during the hold; the same value after the repeats shows that the output was not keyed
    // anew.
    const uint64_t keying = form->ALAudioOut1->keying();
    // What X sends for a held key: release and press pairs, marked.
    for (int i = 0; i < 20; ++i) {
        sendKey(QEvent::KeyRelease, Qt::Key_Space, true);
        sendKey(QEvent::KeyPress, Qt::Key_Space, true);
    }
    EXPECT_TRUE(form->ALSignalGen1->Enabled());
    EXPECT_EQ(form->ALAudioOut1->keying(), keying) << "one keying over the hold";
    letGo(Qt::Key_Space);
    EXPECT_FALSE(form->ALSignalGen1->Enabled());
    EXPECT_EQ(display(), "PRM- - - -");
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(KeysTest, AHeldCommandKeyActsOnce)
{
    sendKey(QEvent::KeyPress, Qt::Key_F5);
    const uint64_t written = toneWritten();
    // Without a first tone the comparison at the end would pass with zero on both sides.
    ASSERT_GT(written, 0u);
    for (int i = 0; i < 5; ++i) {
        sendKey(QEvent::KeyRelease, Qt::Key_F5, true);
        sendKey(QEvent::KeyPress, Qt::Key_F5, true);
    }
    sendKey(QEvent::KeyRelease, Qt::Key_F5);
    EXPECT_EQ(toneWritten(), written);
}

// Qt marks an auto-repeat pair only when it finds the press already queued;
// an unmarked pair still shares its time stamp and must not unkey.
TEST_F(KeysTest, AnUnmarkedRepeatPairDoesNotUnkey)
{
    sendKey(QEvent::KeyPress, Qt::Key_Space, false, 1000);
    const uint64_t keying = form->ALAudioOut1->keying();
    // Eleven pairs 33 apart, from 1660 to 1990. Within a pair the release and the press carry the
    // same time stamp, and that is what marks them as a repeat.
    for (unsigned long t = 1660; t < 2000; t += 33) {
        sendKey(QEvent::KeyRelease, Qt::Key_Space, false, t);
        QCoreApplication::processEvents();  // the press is not queued yet
        sendKey(QEvent::KeyPress, Qt::Key_Space, false, t);
    }
    // Lets a release that was wrongly kept run out, so that it would show in the checks below.
    settle();
    EXPECT_TRUE(form->ALSignalGen1->Enabled());
    EXPECT_EQ(form->ALAudioOut1->keying(), keying);
    // A real release, and a real press after it, are a new keying.
    sendKey(QEvent::KeyRelease, Qt::Key_Space, false, 3000);
    settle();
    EXPECT_FALSE(form->ALSignalGen1->Enabled());
    // The release has been applied and the time stamp is a later one, so this press is not taken
    // for the other half of a pair.
    sendKey(QEvent::KeyPress, Qt::Key_Space, false, 3100);
    EXPECT_TRUE(form->ALSignalGen1->Enabled());
    letGo(Qt::Key_Space);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(KeysTest, TheChosenPushToTalkKeyKeysBesideSpace)
{
    sendKey(QEvent::KeyPress, Qt::Key_F13);
    EXPECT_FALSE(form->ALSignalGen1->Enabled()) << "F13 means nothing until chosen";
    letGo(Qt::Key_F13);
    form->windowKeys().setPushToTalkKey(Qt::Key_F13);
    sendKey(QEvent::KeyPress, Qt::Key_F13);
    EXPECT_TRUE(form->ALSignalGen1->Enabled());
    // Both held: the line stays keyed until the last one is let go.
    sendKey(QEvent::KeyPress, Qt::Key_Space);
    // Space is still down, so letting F13 go must not end the keying.
    letGo(Qt::Key_F13);
    EXPECT_TRUE(form->ALSignalGen1->Enabled());
    letGo(Qt::Key_Space);
    EXPECT_FALSE(form->ALSignalGen1->Enabled());
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(KeysTest, LeavingTheWindowWhileHeldUnkeys)
{
    sendKey(QEvent::KeyPress, Qt::Key_Space);
    ASSERT_TRUE(form->ALSignalGen1->Enabled());
    QWidget other;
    other.show();
    // Takes the activation away from the form while Space is down. No release is sent, so the loss
    // of the window is the only thing that can unkey.
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(eventually([&] { return !form->ALSignalGen1->Enabled(); }, 2s, WhileWaiting::ProcessEvents))
        << "still keyed after the window lost the keyboard";
    EXPECT_EQ(display(), "PRM- - - -");
    // Its release, seen late, changes nothing more.
    QApplication::setActiveWindow(form.get());
    // The keying has already ended, so this release finds nothing to undo.
    letGo(Qt::Key_Space);
    EXPECT_EQ(display(), "PRM- - - -");
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(KeysTest, KeysAndMouseOnPushToTalkDoNotKeyTwice)
{
    // In mode 1 a press and a release send bursts, so a second keying would show in the block
    // count.
    SetCallMode(1);
    tones::WaveOutHandle->reset();
    press(form->FreeButton32);
    const uint64_t bursts = toneWritten();
    sendKey(QEvent::KeyPress, Qt::Key_Space);
    letGo(Qt::Key_Space);
    EXPECT_EQ(toneWritten(), bursts) << "the key pressed what the mouse already held";
    // The mouse pressed first and still holds; its release, not that of the key, sends the receive
    // burst.
    release(form->FreeButton32);
    EXPECT_EQ(display(), "PRM-2295/2227");
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(KeysTest, F12LatchesAndUnlatches)
{
    keys({Qt::Key_F12});
    EXPECT_TRUE(form->ALSignalGen1->Enabled());
    EXPECT_FALSE(form->FreeButton40->isEnabled());
    // The same key takes the latch back, so F12 does the work of ПРД and ПРМ in turn.
    keys({Qt::Key_F12});
    EXPECT_FALSE(form->ALSignalGen1->Enabled());
    EXPECT_TRUE(form->FreeButton40->isEnabled());
    EXPECT_EQ(display(), "PRM- - - -");
    SetCallMode(3);
    keys({Qt::Key_F12});
    EXPECT_FALSE(form->ALSignalGen1->Enabled()) << "the grid covers the bottom row";
}

// Each control's tool tip and accessible description name its key, and
// the table's labels are the captions the window shows.
TEST_F(KeysTest, ControlsNameTheirKeys)
{
    for (const KeyBinding& b : keyBindings()) {
        // Bindings such as the digits and arrows act on no single control and have no tool tip to
        // check here.
        if (!b.control) continue;
        // The table stores a pointer to a member of the form, so it has to be joined with this
        // window to give the button.
        TFreeButton* button = (*form).*b.control;
        const std::string tip = button->toolTip().toStdString();
        EXPECT_TRUE(tip.starts_with("Key: F") || tip.starts_with("Key: Space")) << tip;
        EXPECT_EQ(button->accessibleDescription(), button->toolTip());
        if (b.label) {
            // The label may say more than the caption but has to begin with it.
            EXPECT_TRUE(std::string(b.label).starts_with(button->Caption().toStdString())) << b.label;
        }
    }
    EXPECT_EQ(form->FreeButton31->toolTip(), "Key: F9");
    // ПРМ names the key of ПРД, because F12 switches both ways.
    EXPECT_EQ(form->FreeButton41->toolTip(), "Key: F12");
    // Call numbers are typed as two digits, hence the leading zero.
    EXPECT_EQ(form->FreeButton5->toolTip(), "Keys: 05, Enter");
    EXPECT_EQ(form->FreeButton30->toolTip(), "Keys: 30, Enter");
    EXPECT_EQ(form->dtivButton(2, 1)->toolTip(), "Keys: ← → ↑ ↓, Enter");
}

// The same window with a limit of one second on keying. The waits in these tests are measured
// against that second.
class TransmitLimitTest : public KeysTest {
protected:
    void SetUp() override
    {
        // Has to come first, as the form whose limit is set next is made there.
        KeysTest::SetUp();
        form->transmitLimit().setLimit(1s);
    }
    bool waitForBox()
    {
        // Three seconds leave room beyond the limit of one. Events are processed while waiting,
        // without which the limit could not act.
        return eventually([&] { return !errors.isEmpty(); }, 3s, WhileWaiting::ProcessEvents);
    }
};

TEST_F(TransmitLimitTest, ALatchIsTakenBackAsReceiveWouldAndTheNextKeysAfresh)
{
    click(form->FreeButton40);
    ASSERT_TRUE(form->ALSignalGen1->Enabled());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForBox());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(errors, QStringList{"Transmission stopped after 1 s (limit)"});
    EXPECT_FALSE(form->ALSignalGen1->Enabled());
    EXPECT_FALSE(form->m_keying);
    EXPECT_EQ(display(), "PRM- - - -");
    // The two buttons end up as after a click on ПРМ, so the line can be latched again at once.
    EXPECT_TRUE(form->FreeButton40->isEnabled());
    EXPECT_FALSE(form->FreeButton41->isEnabled());

    errors.clear();
    // Latches rather than unlatches, which shows that the limit also took back the state F12 goes
    // by.
    keys({Qt::Key_F12});
    EXPECT_TRUE(form->ALSignalGen1->Enabled());
    QTest::qWait(500);
    EXPECT_TRUE(form->ALSignalGen1->Enabled()) << "the new keying has its own second";
    keys({Qt::Key_F12});
    // With the 500 ms above this is 1.2 s after the keying began, past the limit, so a timer left
    // running would have shown its box by now.
    QTest::qWait(700);
    EXPECT_TRUE(errors.isEmpty()) << "a keying taken back in time is no breach";
}

TEST_F(TransmitLimitTest, AHeldKeyIsReleasedOnceAndItsLateReleaseDoesNothing)
{
    SetCallMode(1);
    tones::WaveOutHandle->reset();
    sendKey(QEvent::KeyPress, Qt::Key_Space);
    ASSERT_EQ(display(), "PRD-2227/2295");
    ASSERT_TRUE(waitForBox());
    EXPECT_EQ(errors, QStringList{"Transmission stopped after 1 s (limit)"});
    EXPECT_EQ(display(), "PRM-2295/2227");
    EXPECT_FALSE(form->FreeButton32->isPressedLook());
    // Counted after the limit has sent the receive burst; the real release must add nothing to it.
    const uint64_t written = toneWritten();
    letGo(Qt::Key_Space);
    EXPECT_EQ(toneWritten(), written) << "no second key-up";
    sendKey(QEvent::KeyPress, Qt::Key_Space);
    EXPECT_EQ(display(), "PRD-2227/2295") << "the next press keys again";
    // Lets go well within the second, so that the limit does not strike again.
    letGo(Qt::Key_Space);
}

TEST_F(TransmitLimitTest, NoLimitKeepsKeying)
{
    // Zero turns the limit off, replacing the second set in SetUp; the wait below is longer than
    // that second.
    form->transmitLimit().setLimit(0s);
    click(form->FreeButton40);
    QTest::qWait(1300);
    EXPECT_TRUE(form->ALSignalGen1->Enabled());
    EXPECT_TRUE(errors.isEmpty());
}

}  // namespace
}  // namespace talu::test
