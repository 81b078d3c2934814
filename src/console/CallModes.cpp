// SPDX-License-Identifier: Apache-2.0
#include "console/CallModes.h"

#include "calls/CallTexts.h"
#include "console/Unit4.h"
#include "platform/ui/Colors.h"
#include "tones/Sequences.h"

namespace talu::console {

using namespace platform::ui;
using calls::CallModeRow;

// Switches the console between call modes and builds the DTIV grid. SetCallMode looks the mode up
// in the mode table, repaints the controls through Form1, passes the row on to the tone sequences
// and stores the number here, where the button handlers read it back through CurrentModeRow.
// CreateDtivGrid fills Panel1 with buttons that carry their cell in the tag, which ButtonIVClick
// decodes.
int32_t CallMode = 0;

namespace {

constexpr TColor kDtivInner = 0x038769;  // both numbers below 8
constexpr TColor kDtivOuter = 0xFF8C8C;
constexpr TColor kDtivDiagonal = 0x444444;

void applyCallButtons(const std::array<TFreeButton**, 31>& buttons, const CallModeRow& row)
{
    // The arrays have 31 entries so that a button's number is its index; entry 0 is not touched.
    for (int32_t i = 1; i <= 30; ++i) {
        TFreeButton* b = *buttons[size_t(i)];
        b->setDrawColor(row.buttonColor);
        b->setCaption(QString::fromUtf8((*row.captions)[size_t(i)]));
        b->setTag(i);
    }
    // Only 27..30 are silent in some mode; the others are never disabled.
    for (int32_t i = 27; i <= 30; ++i) (*buttons[size_t(i)])->setEnabled(ButtonSends(row, i));
}

void setUpGridButton(TForm1* form, TFreeButton* b, int a, int row)
{
    // Column 3, row 5 lands at x = 8 + 110 = 118, y = 4 + 92 = 96.
    b->setGeometry(8 + 55 * (a - 1), 4 + 23 * (row - 1), 55, 23);
    b->setLightSize(0);
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
    b->setDrawDropShadow(false);
    // ButtonIVClick reverses this with / 11 and % 11: column 3, row 5 gives 22 + 4 = 26, and 26
    // gives back 2 + 1 and 4 + 1.
    b->setTag(11 * (a - 1) + (row - 1));
    if (a == row) {
        b->setEnabled(false);
        b->setDrawColor(kDtivDiagonal);
        b->setTag(0);
    } else {
        b->setCaption(QString::fromStdString(calls::GridCaption(a, row)));
        b->onClick = [form](QObject* sender) { form->ButtonIVClick(sender); };
        b->setDrawColor(a < 8 && row < 8 ? kDtivInner : kDtivOuter);
        if ((a == 2 && row == 1) || a == row - 1) b->setFontColor(clMaroon);
    }
    b->show();
}

}  // namespace

void SetCallMode(int32_t mode)
{
    TForm1& form = *Form1;
    const CallModeRow* row = calls::FindModeRow(mode);
    if (row) {
        form.Panel1->setVisible(row->dtivPanels);
        form.Panel2->setVisible(row->dtivPanels);
        // With the DTIV panels shown, the call buttons keep the labels of the mode before.
        if (!row->dtivPanels) applyCallButtons(form.CallButtons, *row);
        form.ILSegmentText1->setText(QString::fromUtf8(row->text));
    }
    // Runs for an unknown mode too: the sequences then get nullptr, while the controls stay as
    // they were.
    tones::SetModeRow(row);
    CallMode = mode;
}

void CreateDtivGrid(TForm1* form)
{
    for (int a = 1; a <= 11; ++a) {
        for (int b = 1; b <= 11; ++b) {
            auto* button = new TFreeButton(form->Panel1);
            form->DtivButtons[size_t(a)][size_t(b)] = button;
            setUpGridButton(form, button, a, b);
            if (a != b) form->m_soundIntent.watchPresses(button);
        }
    }
}

}  // namespace talu::console
