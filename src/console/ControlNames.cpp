// SPDX-License-Identifier: Apache-2.0
#include "console/ControlNames.h"

#include "calls/CallTexts.h"
#include "calls/ModeTable.h"
#include "console/Unit4.h"

namespace talu::console {

namespace {

// Gives the form's controls the names and descriptions that a screen reader speaks, and builds the
// spoken name of a numbered call button. A table pairs pointers to form members with their text,
// so one loop can name buttons whose captions would read badly. The grid cells take their names
// from the call texts, while the scopes and displays get fixed strings.
struct SpokenName {
    TFreeButton* TForm1::*button;
    const char* name;
};

// The others read as their captions stand ("ДСП", "Циркуляр 2 / 7").
const SpokenName kSpokenNames[] = {
    {&TForm1::FreeButton37, "ТАЛУ"}, {&TForm1::FreeButton38, "СР34-СИП1"}, {&TForm1::FreeButton39, "СР34-СИП2"},
    {&TForm1::FreeButton42, "ДТИВ"}, {&TForm1::FreeButton31, "Отбой"},     {&TForm1::FreeButton32, "Тангента"},
};

}  // namespace

void nameControls(TForm1& form)
{
    for (const SpokenName& s : kSpokenNames) (form.*s.button)->setAccessibleName(QString::fromUtf8(s.name));
    // Covers all 121 pairs, those with a equal to b included, so dtivButton must return a control
    // for each one.
    for (int a = 1; a <= 11; ++a)
        for (int b = 1; b <= 11; ++b)
            form.dtivButton(a, b)->setAccessibleName(QString::fromStdString(calls::GridCaption(a, b)));
    form.SLScope2->setAccessibleName(QStringLiteral("Спектр"));
    form.SLScope2->setAccessibleDescription(QStringLiteral("Spectrum of the line input"));
    form.SLScope1->setAccessibleName(QStringLiteral("Осциллограмма"));
    form.SLScope1->setAccessibleDescription(QStringLiteral("Waveform of the line input"));
    form.ILSegmentText1->setAccessibleDescription(QStringLiteral("What the console sent last"));
    form.ILSegmentText2->setAccessibleDescription(QStringLiteral("Frequency on the line, Hz"));
    // Written some twenty times a second: a screen reader could say nothing else.
    form.ILSegmentText2->setAnnounceInterval(std::chrono::seconds(1));
}

QString callButtonName(int n, const QString& caption)
{
    // Width 2 with a zero as fill: 5 becomes "05", while 12 stays "12".
    QString number = QStringLiteral("%1").arg(n, 2, 10, QChar('0'));
    if (calls::SendsNothing(caption.toUtf8().constData())) return number;
    return number + QStringLiteral(", ") + caption;
}

}  // namespace talu::console
