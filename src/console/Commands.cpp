// The handlers of every button: each starts one call sequence or switches
// the pilot chain, and writes what it did on the main segment display.

#include "console/CallModes.h"
#include "console/CallTables.h"
#include "console/Unit4.h"
#include "monitor/FrequencyText.h"
#include "tones/Sequences.h"

#include <string>

namespace talu::console {

namespace {

int32_t tagOf(QObject* sender)
{
    auto* button = qobject_cast<TFreeButton*>(sender);
    return button ? button->Tag() : 0;
}

void showText(TForm1& form, const std::string& text)
{
    form.ILSegmentText1->setText(QString::fromStdString(text));
}

std::string decimal(int32_t v) { return std::to_string(v); }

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

// The first steps of key-down and of the transmit button.
void transmitOn(TForm1& form)
{
    if (CallMode == 0) {
        form.ALSignalGen1->setEnabled(true);
        showText(form, "PRD-3300");
    } else {
        tones::PlayPttKeyDown();
        showText(form, "PRD-2227/2295");
    }
}

// The first steps of key-up and of the receive button.
void transmitOff(TForm1& form)
{
    if (CallMode == 0) {
        form.ALSignalGen1->setEnabled(false);
        showText(form, "PRM- - - -");
    } else {
        tones::PlayPttKeyUp();
        showText(form, "PRM-2295/2227");
    }
}

}  // namespace

void TForm1::FreeButton1Click(QObject* Sender) { tones::PlayPairCall(tagOf(Sender)); }

void TForm1::ButtonIVClick(QObject* Sender)
{
    const int32_t tag = tagOf(Sender);
    const int32_t a = tag / 11 + 1, b = tag % 11 + 1;
    const std::string text = " " + decimal(DtivFrequency(a)) + "/" + decimal(DtivFrequency(b));
    showThenPlay(*this, text, [&] { tones::PlayDtivCall(a, b); });
}

void TForm1::FreeButton31Click(QObject*)
{
    if (CallMode == 0) {
        showThenPlay(*this, "OTB-1139", [] { tones::PlayClearTone(); });
        return;
    }
    tones::PlayClearTone();
    showText(*this, "OTB-" + decimal(ToneFrequencies[1]) + "/" + decimal(ToneFrequencies[2]));
}

void TForm1::FreeButton32MouseDown(QObject*, TMouseButton, TShiftState, int, int)
{
    transmitOn(*this);
    ALAudioOut1->setEnabled(true);
}

void TForm1::FreeButton32MouseUp(QObject*, TMouseButton, TShiftState, int, int)
{
    transmitOff(*this);
    ALAudioOut1->setEnabled(false);
}

void TForm1::FreeButton33Click(QObject* Sender)
{
    static const char* const kRoleTexts[] = {"DSP-1400", "DNC-700", "LOK-1000", "REM-2100"};
    const int32_t role = tagOf(Sender);
    tones::PlayRoleTone(role);
    if (role >= 1 && role <= 4) showText(*this, kRoleTexts[role - 1]);
}

void TForm1::FreeButton37Click(QObject*) { SetCallMode(0); }
void TForm1::FreeButton38Click(QObject*) { SetCallMode(1); }
void TForm1::FreeButton39Click(QObject*) { SetCallMode(2); }
void TForm1::FreeButton42Click(QObject*) { SetCallMode(3); }

void TForm1::FreeButton40Click(QObject*)
{
    transmitOn(*this);
    FreeButton40->setEnabled(false);
    FreeButton41->setEnabled(true);
    ALAudioOut1->setEnabled(true);
}

void TForm1::FreeButton41Click(QObject*)
{
    transmitOff(*this);
    FreeButton40->setEnabled(true);
    FreeButton41->setEnabled(false);
    ALAudioOut1->setEnabled(false);
}

void TForm1::FreeButton43Click(QObject*)
{
    showThenPlay(*this, "Circular 2/7", [] { tones::PlayCircular(7); });
}

void TForm1::FreeButton44Click(QObject*)
{
    showThenPlay(*this, "Circular 2/11", [] { tones::PlayCircular(11); });
}

void TForm1::ALSpectrum1FrequencyResult(QObject*, int, double Frequency, double)
{
    ILSegmentText2->setText(monitor::frequencyText(Frequency));
}

}  // namespace talu::console
