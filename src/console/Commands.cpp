// SPDX-License-Identifier: Apache-2.0
// The handlers of every button: each starts one call sequence or switches
// the pilot chain, and writes what it did on the main segment display.

#include "calls/CallTexts.h"
#include "console/CallModes.h"
#include "console/SentCalls.h"
#include "console/Unit4.h"
#include "monitor/FrequencyText.h"
#include "platform/ui/Application.h"
#include "tones/Sequences.h"

#include <QTimer>

#include <chrono>
#include <exception>
#include <string>

namespace talu::console {

namespace {

constexpr std::chrono::milliseconds kRetryWhileSequence{10};

int32_t tagOf(QObject* sender)
{
    auto* button = qobject_cast<TFreeButton*>(sender);
    return button ? button->Tag() : 0;
}

void showText(TForm1& form, const std::string& text)
{
    form.ILSegmentText1->setText(QString::fromStdString(text));
}

// Whether the current mode keys the line with the pilot rather than the
// key bursts.
bool pilotKeying()
{
    const calls::CallModeRow* mode = CurrentModeRow();
    return mode && mode->pilotKeying;
}

// For the commands that show their text before the call starts: a call the
// tone output could not send must not stay on the display as sent. Nothing
// has been painted in between, since a sequence pumps only once it queues.
template <typename Play>
void showThenPlay(TForm1& form, const std::string& text, Play play)
{
    const QString before = form.ILSegmentText1->Text();
    showText(form, text);
    try {
        play();
    } catch (...) {
        form.ILSegmentText1->setText(before);
        throw;
    }
}

// Runs step; an error it raises is kept in `failure` (the first one only)
// so that the steps after it still run.
template <typename Step>
void keepGoing(std::exception_ptr& failure, Step step)
{
    try {
        step();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
}

// Takes a keying back as far as it went: the pilot off, the transmit and
// receive buttons as they were, and the display's text from before, unless
// something else has written it since. Nothing claims a keyed line then.
void takeBack(TForm1& form, const TForm1::Keying& keying)
{
    std::exception_ptr ignored;  // the failure being reported is the one to tell
    keepGoing(ignored, [&] { form.ALAudioOut1->setEnabled(false); });
    if (keying.generator) keepGoing(ignored, [&] { form.ALSignalGen1->setEnabled(false); });
    if (keying.latched) {
        form.FreeButton40->setEnabled(keying.transmitEnabled);
        form.FreeButton41->setEnabled(keying.receiveEnabled);
    }
    if (keying.textShown.isEmpty() || form.ILSegmentText1->Text() == keying.textShown)
        form.ILSegmentText1->setText(keying.textBefore);
    form.m_keying.reset();
    form.transmitLimit().unkeyed();
}

// Key-down and the transmit button. A keying whose pilot output fails is
// taken back before the error leaves for the box; a failure that comes
// later, from the pilot's own threads, reaches ALAudioOut1Failed.
void keyOn(TForm1& form, bool latched)
{
    TForm1::Keying keying;
    keying.latched = latched;
    keying.generator = pilotKeying() && !form.ALSignalGen1->Enabled();
    keying.transmitEnabled = form.FreeButton40->isEnabled();
    keying.receiveEnabled = form.FreeButton41->isEnabled();
    keying.textBefore = form.ILSegmentText1->Text();
    try {
        if (pilotKeying()) {
            form.ALSignalGen1->setEnabled(true);
            form.callStack().pilotOn();
        } else {
            tones::PlayPttKeyDown();
            form.callStack().sent(sentKeyDown());
        }
        showText(form, calls::TransmitText(CurrentModeRow()));
        keying.textShown = form.ILSegmentText1->Text();
        if (latched) {
            form.FreeButton40->setEnabled(false);
            form.FreeButton41->setEnabled(true);
        }
        form.ALAudioOut1->setEnabled(true);
    } catch (...) {
        takeBack(form, keying);
        throw;
    }
    keying.output = form.ALAudioOut1->keying();
    form.m_keying = keying;
    form.transmitLimit().keyed();
}

// Key-up and the receive button: every step runs even when one fails, so
// the pilot is off and the buttons follow whatever the sound server did.
// The mode-0 text is written even then (the generator is off); the key-up
// bursts' text only once they were queued.
void keyOff(TForm1& form, bool latched)
{
    form.m_keying.reset();
    form.transmitLimit().unkeyed();
    std::exception_ptr failure;
    if (pilotKeying()) {
        keepGoing(failure, [&] { form.ALSignalGen1->setEnabled(false); });
        showText(form, calls::ReceiveText(CurrentModeRow()));
        form.callStack().pilotOff();
    } else {
        keepGoing(failure, [&] {
            tones::PlayPttKeyUp();
            showText(form, calls::ReceiveText(CurrentModeRow()));
            form.callStack().sent(sentKeyUp());
        });
    }
    if (latched) {
        form.FreeButton40->setEnabled(true);
        form.FreeButton41->setEnabled(false);
    }
    keepGoing(failure, [&] { form.ALAudioOut1->setEnabled(false); });
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

void TForm1::FreeButton1Click(QObject* Sender)
{
    const int32_t n = tagOf(Sender);
    tones::PlayPairCall(n);
    const calls::CallModeRow* mode = CurrentModeRow();
    if (mode && !mode->dtivPanels && n >= 1 && n <= 30 && calls::ButtonSends(*mode, n))
        callStack().sent(sentPairCall(*mode, n));
}

void TForm1::ButtonIVClick(QObject* Sender)
{
    const int32_t tag = tagOf(Sender);
    const int32_t a = tag / 11 + 1, b = tag % 11 + 1;
    showThenPlay(*this, calls::DtivCallText(a, b), [&] { tones::PlayDtivCall(a, b); });
    callStack().sent(sentGridCall(a, b));
}

void TForm1::FreeButton31Click(QObject*)
{
    const std::string text = calls::ClearingText(calls::ClearingTone(CurrentModeRow()));
    if (CallMode == 0) {
        showThenPlay(*this, text, [] { tones::PlayClearTone(); });
    } else {
        tones::PlayClearTone();
        showText(*this, text);
    }
    callStack().sent(sentClearing(CurrentModeRow()));
}

void TForm1::FreeButton32MouseDown(QObject*, TMouseButton, TShiftState, int, int)
{
    keyOn(*this, false);
}

void TForm1::FreeButton32MouseUp(QObject*, TMouseButton, TShiftState, int, int)
{
    keyOff(*this, false);
}

void TForm1::FreeButton33Click(QObject* Sender)
{
    const int32_t role = tagOf(Sender);
    tones::PlayRoleTone(role);
    const std::string text = calls::RoleText(role);
    if (text.empty()) return;
    showText(*this, text);
    const calls::CallModeRow* mode = CurrentModeRow();
    callStack().sent(sentRoleTone(role, mode && mode->dualTones));
}

// clang-format off
void TForm1::FreeButton37Click(QObject*) { SetCallMode(0); }
void TForm1::FreeButton38Click(QObject*) { SetCallMode(1); }
void TForm1::FreeButton39Click(QObject*) { SetCallMode(2); }
void TForm1::FreeButton42Click(QObject*) { SetCallMode(3); }
// clang-format on

void TForm1::FreeButton40Click(QObject*)
{
    keyOn(*this, true);
}

void TForm1::FreeButton41Click(QObject*)
{
    keyOff(*this, true);
}

void TForm1::ALAudioOut1Failed(quint64 keying, const QString& message)
{
    // A newer switching on has a stream of its own.
    if (!ALAudioOut1 || keying != ALAudioOut1->keying()) return;
    // Delivered inside a sequence's message pump: the box could not take
    // OK while operator input is held back, so it waits for the sequence.
    if (m_sequenceHost.running()) {
        QTimer::singleShot(kRetryWhileSequence, this, [this, keying, message] { ALAudioOut1Failed(keying, message); });
        return;
    }
    if (m_keying && m_keying->output == keying) takeBack(*this, *m_keying);
    // Its release would come while the box is up and never reach the key.
    FreeButton32->dropPress();
    platform::ui::TApplication::reportHandlerError(message);
}

void TForm1::TransmitLimitReached()
{
    if (m_sequenceHost.running()) {
        QTimer::singleShot(kRetryWhileSequence, this, [this] { TransmitLimitReached(); });
        return;
    }
    if (!m_keying) return;
    const bool latched = m_keying->latched;
    // The key's release, whenever it comes, must not unkey a second time.
    if (!latched) FreeButton32->dropPress();
    const bool done = platform::ui::TApplication::deliverReporting([&] {
        keyOff(*this, latched);
        return true;
    });
    if (done) platform::ui::TApplication::reportHandlerError(TransmitLimit::message(m_transmitLimit.limit()));
}

void TForm1::ToneOutputFailed(const QString& message)
{
    if (m_sequenceHost.running()) {
        QTimer::singleShot(kRetryWhileSequence, this, [this, message] { ToneOutputFailed(message); });
        return;
    }
    platform::ui::TApplication::reportHandlerError(message);
}

void TForm1::FreeButton43Click(QObject*)
{
    showThenPlay(*this, calls::CircularText(7), [] { tones::PlayCircular(7); });
    callStack().sent(sentCircular(7));
}

void TForm1::FreeButton44Click(QObject*)
{
    showThenPlay(*this, calls::CircularText(11), [] { tones::PlayCircular(11); });
    callStack().sent(sentCircular(11));
}

void TForm1::ALSpectrum1FrequencyResult(QObject*, int, double Frequency, double)
{
    ILSegmentText2->setText(monitor::frequencyText(Frequency));
}

}  // namespace talu::console
