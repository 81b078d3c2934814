#include "console/CallModes.h"

#include "console/CallTables.h"
#include "console/Unit4.h"
#include "platform/ui/Colors.h"

namespace talu::console {

using namespace platform::ui;

namespace {

struct ModeLook {
    TColor color;
    const std::array<const char*, 31>* captions;
    const char* text;
};

const ModeLook kModes[] = {
    {0x10805840, &Mode0Captions, "Mode TALU"},
    {0x10305840, &Mode1Captions, "Mode SR34sip1"},
    {0x01234672, &Mode2Captions, "Mode SR34sip2"},
};

constexpr TColor kDtivInner = 0x038769;   // both numbers below 8
constexpr TColor kDtivOuter = 0xFF8C8C;
constexpr TColor kDtivDiagonal = 0x444444;

void applyCallButtons(TForm1& form, const std::array<TFreeButton**, 31>& buttons, int32_t mode)
{
    const ModeLook& look = kModes[mode];
    for (int i = 1; i <= 30; ++i) {
        TFreeButton* b = *buttons[size_t(i)];
        b->setDrawColor(look.color);
        b->setCaption(QString::fromUtf8((*look.captions)[size_t(i)]));
        b->setTag(i);
    }
    const bool sip = mode != 0;
    form.FreeButton27->setEnabled(sip);
    form.FreeButton28->setEnabled(sip);
    form.FreeButton29->setEnabled(!sip);
    form.FreeButton30->setEnabled(!sip);
    form.ILSegmentText1->setText(QString::fromUtf8(look.text));
}

void setUpGridButton(TForm1* form, TFreeButton* b, int a, int row)
{
    b->setGeometry(8 + 55 * (a - 1), 4 + 23 * (row - 1), 55, 23);
    b->setLightSize(0);
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
    b->setDrawDropShadow(false);
    b->setTag(11 * (a - 1) + (row - 1));
    if (a == row) {
        b->setEnabled(false);
        b->setDrawColor(kDtivDiagonal);
        b->setTag(0);
    } else {
        b->setCaption(QString("%1 - %2").arg(a).arg(row));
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
    if (mode >= 0 && mode <= 2) {
        form.Panel1->hide();
        form.Panel2->hide();
        applyCallButtons(form, form.CallButtons, mode);
    } else if (mode == 3) {
        form.Panel1->show();
        form.Panel2->show();
        form.ILSegmentText1->setText(QStringLiteral("Mode DTIV"));
    }
    CallMode = mode;
}

void CreateDtivGrid(TForm1* form)
{
    for (int a = 1; a <= 11; ++a) {
        for (int b = 1; b <= 11; ++b) {
            auto* button = new TFreeButton(form->Panel1);
            form->DtivButtons[size_t(a)][size_t(b)] = button;
            setUpGridButton(form, button, a, b);
        }
    }
}

}  // namespace talu::console
