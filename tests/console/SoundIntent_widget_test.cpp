// SPDX-License-Identifier: Apache-2.0
// The window warns the tone output of a call on the press of the control
// that sends it, before the call itself starts on the release; controls
// that send nothing do not, and push-to-talk, which sends on its press,
// warns while the pointer is over it in the modes that key with bursts.

#include "console/CallModes.h"
#include "console/SoundIntent.h"
#include "console/Unit4.h"
#include "support/Eventually.h"
#include "support/WindowFixture.h"
#include "tones/Audio.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QTest>

#include <functional>

using namespace talu::console;
using talu::platform::ui::TFreeButton;
using namespace std::chrono_literals;

namespace talu::test {
namespace {

class SoundIntentTest : public WindowFixture {
protected:
    uint64_t expected() const { return card->expectedSounds("Tone output"); }

    static void enter(QWidget* w)
    {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QEnterEvent e(at, at, w->mapToGlobal(at));
        QCoreApplication::sendEvent(w, &e);
    }
    static void leave(QWidget* w)
    {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(w, &e);
    }
};

struct PressRow {
    const char* name;
    int mode;
    std::function<TFreeButton*(TForm1&)> button;
    bool sends;
};

TEST_F(SoundIntentTest, APressOnASendingControlAsksAheadOfTheCallThatItsReleaseStarts)
{
    const PressRow rows[] = {
        {"call 5", 0, [](TForm1& f) { return f.FreeButton5; }, true},
        {"call 14, mode 2", 2, [](TForm1& f) { return f.FreeButton14; }, true},
        {"call 30, mode 2, sends nothing", 2, [](TForm1& f) { return f.FreeButton30; }, false},
        {"clear", 1, [](TForm1& f) { return f.FreeButton31; }, true},
        {"role DSP", 0, [](TForm1& f) { return f.FreeButton33; }, true},
        {"role REM", 2, [](TForm1& f) { return f.FreeButton36; }, true},
        {"transmit, bursts", 1, [](TForm1& f) { return f.FreeButton40; }, true},
        {"receive, bursts", 1, [](TForm1& f) { return f.FreeButton41; }, true},
        {"grid 8-2", 3, [](TForm1& f) { return f.dtivButton(8, 2); }, true},
        {"circular 11", 3, [](TForm1& f) { return f.FreeButton44; }, true},
        {"mode button", 0, [](TForm1& f) { return f.FreeButton39; }, false},
        {"mode DTIV", 0, [](TForm1& f) { return f.FreeButton42; }, false},
        {"transmit, pilot", 0, [](TForm1& f) { return f.FreeButton40; }, false},
    };
    for (const PressRow& r : rows) {
        SCOPED_TRACE(r.name);
        SetCallMode(r.mode);
        talu::tones::WaveOutHandle->reset();
        TFreeButton* b = r.button(*form);
        const uint64_t asked = expected(), written = toneWritten();
        press(b);
        EXPECT_EQ(expected() - asked, r.sends ? 1u : 0u);
        EXPECT_EQ(toneWritten(), written) << "the press itself queued sound";
        release(b);
        if (r.sends) {
            EXPECT_GT(toneWritten(), written) << "the release sent no call";
        }
        EXPECT_EQ(expected() - asked, r.sends ? 1u : 0u) << "the release asked again";
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(SoundIntentTest, OnlyTheLeftButtonAndNoDisabledControlAsk)
{
    const uint64_t asked = expected();
    press(form->FreeButton5, Qt::RightButton);
    release(form->FreeButton5, Qt::RightButton);
    form->FreeButton5->setEnabled(false);
    press(form->FreeButton5);
    release(form->FreeButton5);
    form->FreeButton5->setEnabled(true);
    EXPECT_EQ(expected(), asked);
}

TEST_F(SoundIntentTest, PushToTalkAsksWhileThePointerIsOverItInTheModesThatKeyWithBursts)
{
    SetCallMode(0);  // the pilot keys the line: the tone output is not involved
    const uint64_t before = expected();
    enter(form->FreeButton32);
    EXPECT_EQ(expected(), before);
    leave(form->FreeButton32);

    SetCallMode(1);
    enter(form->FreeButton32);
    EXPECT_EQ(expected(), before + 1);
    // Kept up while the pointer stays, ahead of the tone output's own limit.
    EXPECT_TRUE(eventually([&] { return expected() >= before + 2; }, SoundIntent::kHoverRenew + 500ms,
                           WhileWaiting::ProcessEvents));
    leave(form->FreeButton32);
    const uint64_t left = expected();
    QTest::qWait(int((SoundIntent::kHoverRenew + 200ms).count()));
    EXPECT_EQ(expected(), left) << "still asking after the pointer left";
}

}  // namespace
}  // namespace talu::test
