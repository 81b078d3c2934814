// SPDX-License-Identifier: Apache-2.0
#include "calls/CallTables.h"
#include "console/CallModes.h"
#include "console/Unit4.h"
#include "platform/ui/Colors.h"
#include "support/WindowFixture.h"
#include "tones/Audio.h"

#include <QTest>

#include <functional>

using namespace talu::calls;
using namespace talu::console;
using talu::platform::ui::TColor;
using talu::platform::ui::TFreeButton;
using talu::platform::ui::toQColor;

namespace talu::test {
namespace {

// Builds the main window and checks it against fixed expectations: geometry, captions, colours,
// tags, and what changes as the call mode changes. The larger tests walk a table of rows, and a
// row's lambda picks its control from the form passed to it. Mode changes go through SetCallMode,
// and the results are read back from the form, the global CallMode and the fixture's display and
// sound counters. Tests that never call SetCallMode rely on the window starting in mode 0.
class WindowTest : public WindowFixture {};

// One control and its expected rectangle, written as x, y, width, height.
struct PlaceRow {
    const char* name;
    std::function<QWidget*(TForm1&)> control;
    QRect place;  // in its parent
};

TEST_F(WindowTest, ControlsStandWhereTheLayoutPutsThem)
{
    // The samples fit rows 32 pixels apart under buttons 33 high, so neighbours share a pixel
    // line: FreeButton1 at 288 and FreeButton6, five rows down, at 288 + 5 * 32 = 448.
    const PlaceRow rows[] = {
        {"FreeButton1", [](TForm1& f) { return f.FreeButton1; }, {36, 288, 89, 33}},
        {"FreeButton6", [](TForm1& f) { return f.FreeButton6; }, {36, 448, 89, 33}},
        {"FreeButton7", [](TForm1& f) { return f.FreeButton7; }, {158, 288, 89, 33}},
        {"FreeButton17", [](TForm1& f) { return f.FreeButton17; }, {280, 416, 89, 33}},
        {"FreeButton24", [](TForm1& f) { return f.FreeButton24; }, {400, 448, 89, 33}},
        {"FreeButton30", [](TForm1& f) { return f.FreeButton30; }, {520, 448, 89, 33}},
        {"StaticText1", [](TForm1& f) { return f.StaticText1; }, {8, 293, 26, 26}},
        {"StaticText14", [](TForm1& f) { return f.StaticText14; }, {251, 326, 26, 26}},
        {"StaticText30", [](TForm1& f) { return f.StaticText30; }, {491, 454, 26, 26}},
        {"FreeButton31", [](TForm1& f) { return f.FreeButton31; }, {406, 496, 209, 33}},
        {"FreeButton32", [](TForm1& f) { return f.FreeButton32; }, {10, 496, 69, 33}},
        {"FreeButton36", [](TForm1& f) { return f.FreeButton36; }, {344, 496, 49, 33}},
        {"FreeButton38", [](TForm1& f) { return f.FreeButton38; }, {160, 240, 150, 33}},
        {"FreeButton40", [](TForm1& f) { return f.FreeButton40; }, {80, 496, 49, 33}},
        {"FreeButton41", [](TForm1& f) { return f.FreeButton41; }, {128, 496, 49, 33}},
        {"FreeButton42", [](TForm1& f) { return f.FreeButton42; }, {499, 240, 110, 33}},
        {"FreeButton44", [](TForm1& f) { return f.FreeButton44; }, {158, 14, 140, 33}},
        {"Bevel1", [](TForm1& f) { return f.Bevel1; }, {2, 232, 617, 254}},
        {"Bevel5", [](TForm1& f) { return f.Bevel5; }, {2, 490, 178, 44}},
        {"SLScope1", [](TForm1& f) { return f.SLScope1; }, {316, 2, 300, 167}},
        {"SLScope2", [](TForm1& f) { return f.SLScope2; }, {2, 0, 311, 169}},
        {"ILSegmentText1", [](TForm1& f) { return f.ILSegmentText1; }, {16, 176, 281, 40}},
        {"ILSegmentText2", [](TForm1& f) { return f.ILSegmentText2; }, {326, 176, 108, 40}},
        {"Panel1", [](TForm1& f) { return f.Panel1; }, {3, 278, 617, 260}},
        {"Panel2", [](TForm1& f) { return f.Panel2; }, {316, 168, 300, 57}},
    };
    // Expectations do not stop the loop, so one run reports every misplaced control by name.
    for (const PlaceRow& r : rows) EXPECT_EQ(r.control(*form)->geometry(), r.place) << r.name;
    // The {158, 14} in the table holds only relative to this parent; on the form itself it would
    // be another place.
    EXPECT_EQ(form->FreeButton44->parentWidget(), form->Panel2);
    EXPECT_EQ(form->size(), QSize(621, 537));
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("ТАЛУ"));
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(191, 205, 219));
}

TEST_F(WindowTest, LabelsReadTheirNumbersInTwoDigits)
{
    // 1 and 9 are the ends of the range that needs a leading zero; 30 is the last label.
    EXPECT_EQ(form->StaticText1->Caption(), "01");
    EXPECT_EQ(form->StaticText9->Caption(), "09");
    EXPECT_EQ(form->StaticText30->Caption(), "30");
    EXPECT_TRUE(form->StaticText30->font().bold());
}

struct ButtonRow {
    const char* name;
    // Returns TFreeButton rather than QWidget, because the caption, colour and tag getters are not
    // part of QWidget.
    std::function<TFreeButton*(TForm1&)> button;
    const char* caption;
    // Red sits in the low byte: 0x805840 is red 0x40, green 0x58, blue 0x80. The whole value is
    // compared, top byte included, so 0x805840 and 0x10805840 are different colours here.
    TColor color;
    int lightSize;
    int tag;
};

TEST_F(WindowTest, FixedButtonsCarryTheirCaptionsColoursAndTags)
{
    const ButtonRow rows[] = {
        {"FreeButton31", [](TForm1& f) { return f.FreeButton31; }, "О Т Б О Й", 0x444444, 8, 0},
        {"FreeButton32", [](TForm1& f) { return f.FreeButton32; }, "ТАНГ.", 0x0A38C2, 8, 0},
        {"FreeButton34", [](TForm1& f) { return f.FreeButton34; }, "ДНЦ", 0xC34D0A, 3, 2},
        {"FreeButton36", [](TForm1& f) { return f.FreeButton36; }, "РЕМ", 0x404080, 3, 4},
        {"FreeButton37", [](TForm1& f) { return f.FreeButton37; }, "Т А Л У", 0x805840, 8, 1},
        {"FreeButton39", [](TForm1& f) { return f.FreeButton39; }, "С Р 34 - С И П 2", 0x01234672, 8, 1},
        {"FreeButton40", [](TForm1& f) { return f.FreeButton40; }, "ПРД", 0x4242FF, 3, 1},
        {"FreeButton42", [](TForm1& f) { return f.FreeButton42; }, "Д Т И В", 0x000080, 8, 1},
        {"FreeButton43", [](TForm1& f) { return f.FreeButton43; }, "Циркуляр 2 / 7", 0x000080, 8, 1},
    };
    for (const ButtonRow& r : rows) {
        TFreeButton* b = r.button(*form);
        EXPECT_EQ(b->Caption(), QString::fromUtf8(r.caption)) << r.name;
        EXPECT_EQ(b->DrawColor(), r.color) << r.name;
        EXPECT_EQ(b->LightSize(), r.lightSize) << r.name;
        EXPECT_EQ(b->Tag(), r.tag) << r.name;
        // From here on the values are the same for every row, so they are not columns of the
        // table.
        EXPECT_EQ(b->BackColor(), 0xFCF8F4u) << r.name;
        EXPECT_TRUE(b->DrawDropShadow()) << r.name;
        EXPECT_EQ(b->font().pixelSize(), 13) << r.name;
    }
}

TEST_F(WindowTest, StartsInModeZero)
{
    // No mode is selected first: this is the state the window comes up in.
    EXPECT_EQ(CallMode, 0);
    EXPECT_EQ(display(), "Mode TALU");
    EXPECT_EQ(readout(), "00000");
    EXPECT_TRUE(form->Panel1->isHidden());
    EXPECT_TRUE(form->Panel2->isHidden());
    // Buttons count from 1 and the caption tables have 31 entries, so n indexes them directly and
    // entry 0 is not read.
    for (int n = 1; n <= 30; ++n) {
        EXPECT_EQ(form->callButton(n)->Tag(), n);
        EXPECT_EQ(form->callButton(n)->Caption(), QString::fromUtf8(Mode0Captions[size_t(n)])) << n;
        EXPECT_EQ(form->callButton(n)->DrawColor(), 0x10805840u) << n;
        // Buttons 27 and 28 have no call in this mode; 27 shows the bare " - " checked below.
        EXPECT_EQ(form->callButton(n)->isEnabled(), n != 27 && n != 28) << n;
    }
    // Literal captions pin the table's contents, which the loop above cannot do because it
    // compares the buttons with that same table.
    EXPECT_EQ(form->FreeButton1->Caption(), "3 - 8");
    EXPECT_EQ(form->FreeButton27->Caption(), " - ");
    EXPECT_EQ(form->FreeButton29->Caption(), "3 - 7");
    EXPECT_FALSE(form->ALSignalGen1->Enabled());
    EXPECT_FALSE(form->ALAudioOut1->Enabled());
    EXPECT_TRUE(form->FreeButton40->isEnabled());
    EXPECT_TRUE(form->FreeButton41->isEnabled());
    // The output device is already open at this point, yet nothing is queued on it and both sound
    // components are off.
    EXPECT_EQ(card->openOutputs("Tone output"), 1u);
    EXPECT_EQ(toneQueued(), 0u);
}

TEST_F(WindowTest, CallButtonsDesignateTheirMembers)
{
    // Written out by hand so that callButton(n) is checked against an independent order; a swapped
    // pair inside it would send the wrong call.
    TFreeButton* members[] = {
        form->FreeButton1,  form->FreeButton2,  form->FreeButton3,  form->FreeButton4,  form->FreeButton5,
        form->FreeButton6,  form->FreeButton7,  form->FreeButton8,  form->FreeButton9,  form->FreeButton10,
        form->FreeButton11, form->FreeButton12, form->FreeButton13, form->FreeButton14, form->FreeButton15,
        form->FreeButton16, form->FreeButton17, form->FreeButton18, form->FreeButton19, form->FreeButton20,
        form->FreeButton21, form->FreeButton22, form->FreeButton23, form->FreeButton24, form->FreeButton25,
        form->FreeButton26, form->FreeButton27, form->FreeButton28, form->FreeButton29, form->FreeButton30,
    };
    for (int n = 1; n <= 30; ++n) EXPECT_EQ(form->callButton(n), members[n - 1]) << n;
}

TEST_F(WindowTest, ModeTransitions)
{
    struct Step {
        int mode;
        const char* text;
        // Expected visibility of both panels, which appear and vanish together.
        bool panels;
        int callMode;  // whose form the call buttons show
    };
    // Mode 3 shows the panels but leaves the call buttons as the previous mode set them, so its
    // callMode repeats the one before: 0 after the reset, 1 after mode 1. The third path selects
    // mode 2 twice to show that repeating a mode changes nothing.
    const std::vector<std::vector<Step>> paths = {
        {{3, "Mode DTIV", true, 0}, {1, "Mode SR34sip1", false, 1}},
        {{3, "Mode DTIV", true, 0}},
        {{2, "Mode SR34sip2", false, 2}, {2, "Mode SR34sip2", false, 2}},
        {{1, "Mode SR34sip1", false, 1}, {3, "Mode DTIV", true, 1}, {0, "Mode TALU", false, 0}},
    };
    // Indexed by callMode, which stays within 0 to 2 in the paths; mode 3 has no table of its own.
    const std::array<const char*, 31>* captions[] = {&Mode0Captions, &Mode1Captions, &Mode2Captions};
    for (const auto& path : paths) {
        // Each path starts from mode 0, so its expectations do not depend on where the previous
        // path ended.
        SetCallMode(0);
        for (const Step& s : path) {
            // Overwrites the display so that SetCallMode has to write it again; without this, the
            // repeated mode 2 would pass on the text left from the first time.
            form->ILSegmentText1->setText("x");
            SetCallMode(s.mode);
            EXPECT_EQ(CallMode, s.mode);
            EXPECT_EQ(display(), s.text);
            // isVisible is true only when the parents are shown as well, so this also needs the
            // window itself to be on show.
            EXPECT_EQ(form->Panel1->isVisible(), s.panels);
            EXPECT_EQ(form->Panel2->isVisible(), s.panels);
            for (int n = 1; n <= 30; ++n) {
                // Asserts here, so a wrong table stops at its first button instead of reporting up
                // to thirty.
                ASSERT_EQ(form->callButton(n)->Caption(), QString::fromUtf8((*captions[s.callMode])[size_t(n)])) << n;
                ASSERT_EQ(form->callButton(n)->Tag(), n);
            }
            // Modes 1 and 2 enable button 27 and disable 30; mode 0 does the opposite. In mode 3
            // the state follows the mode before it.
            const bool sip = s.callMode != 0;
            EXPECT_EQ(form->FreeButton27->isEnabled(), sip);
            EXPECT_EQ(form->FreeButton30->isEnabled(), !sip);
        }
    }
    SetCallMode(2);
    EXPECT_EQ(form->FreeButton14->Caption(), "17 - 12");
    EXPECT_EQ(form->FreeButton10->Caption(), "17 - 2");
    EXPECT_EQ(form->FreeButton1->DrawColor(), 0x01234672u);
}

TEST_F(WindowTest, DtivGrid)
{
    struct Row {
        // a is the column and b the row, both from 1.
        int a, b;
        const char* caption;
        // (a - 1) * 11 + (b - 1): for 3 - 5 that is 2 * 11 + 4 = 26. Cells with a equal to b are
        // disabled and carry 0.
        int tag;
        // In these rows the enabled cells are 0x038769 while both numbers are at most 7, and
        // 0xFF8C8C once either is 8 or more.
        TColor color;
        bool maroon;
        bool enabled;
    };
    // clang-format off
    const Row rows[] = {
        {3, 5, "3 - 5", 26, 0x038769, false, true},
        {8, 2, "8 - 2", 78, 0xFF8C8C, false, true},
        {7, 7, "", 0, 0x444444, false, false},
        {6, 6, "", 0, 0x444444, false, false},
        {2, 1, "2 - 1", 11, 0x038769, true, true},
        {4, 5, "4 - 5", 37, 0x038769, true, true},
        {5, 4, "5 - 4", 47, 0x038769, false, true},
        {7, 1, "7 - 1", 66, 0x038769, false, true},
        {1, 8, "1 - 8", 7, 0xFF8C8C, false, true},
        {10, 11, "10 - 11", 109, 0xFF8C8C, true, true},
        {11, 10, "11 - 10", 119, 0xFF8C8C, false, true},
    };
    // clang-format on
    for (const Row& r : rows) {
        TFreeButton* b = form->dtivButton(r.a, r.b);
        SCOPED_TRACE(r.caption);
        EXPECT_EQ(b->parentWidget(), form->Panel1);
        // Cells touch without gaps: 3 - 5 lies at x = 8 + 110 = 118, y = 4 + 92 = 96. The grid
        // ends at x 613 and y 257 inside a panel of 617 by 260, which leaves narrow bare margins.
        EXPECT_EQ(b->geometry(), QRect(8 + 55 * (r.a - 1), 4 + 23 * (r.b - 1), 55, 23));
        EXPECT_EQ(b->Caption(), QString(r.caption));
        EXPECT_EQ(b->Tag(), r.tag);
        EXPECT_EQ(b->DrawColor(), r.color);
        EXPECT_EQ(b->isEnabled(), r.enabled);
        EXPECT_EQ(b->LightSize(), 0);
        EXPECT_FALSE(b->DrawDropShadow());
        EXPECT_TRUE(b->font().bold());
        // The table gives no font colour for disabled cells.
        if (r.enabled) {
            EXPECT_EQ(b->FontColor(), r.maroon ? 0x000080u : 0xFFFFFFu);
        }
    }
    // Every enabled grid button's tag leads back to its own caption.
    for (int a = 1; a <= 11; ++a) {
        for (int b = 1; b <= 11; ++b) {
            TFreeButton* button = form->dtivButton(a, b);
            // Skips the diagonal, whose tag 0 would read back as "1 - 1".
            if (!button->isEnabled()) continue;
            const int tag = button->Tag();
            // Undoes the tag formula: 26 / 11 + 1 = 3 and 26 % 11 + 1 = 5 give "3 - 5".
            EXPECT_EQ(button->Caption(), QString("%1 - %2").arg(tag / 11 + 1).arg(tag % 11 + 1));
        }
    }
}

TEST_F(WindowTest, PanelsShutOffWhatTheyCoverInModeThree)
{
    SetCallMode(3);
    QCoreApplication::processEvents();
    // Over call buttons, their labels and every bottom-row button, whatever
    // is hit belongs to the panel (the grid or its bare margin).
    for (QPoint p : {QPoint(60, 300), QPoint(20, 300), QPoint(600, 460), QPoint(40, 512), QPoint(100, 512),
                     QPoint(150, 512), QPoint(210, 512), QPoint(370, 512), QPoint(500, 512)}) {
        // childAt returns the topmost visible child at the point, which is the widget a real click
        // would meet.
        QWidget* hit = form->childAt(p);
        ASSERT_NE(hit, nullptr);
        EXPECT_TRUE(hit == form->Panel1 || form->Panel1->isAncestorOf(hit)) << p.x() << "," << p.y();
    }
    // Clicks on the panel's bare margins, beside and below the grid, reach
    // nothing at all.
    const QString before = display();
    // Window points just outside the grid: with the panel at (3, 278), x 5 is panel x 2, left of
    // the grid's 8; x 618 is 615, past its end at 613; y 536 is 258, below its end at 257.
    for (QPoint p : {QPoint(5, 300), QPoint(618, 400), QPoint(200, 536), QPoint(30, 536), QPoint(500, 536)}) {
        // Must be the panel itself and not a grid button, or the click below would send a call.
        ASSERT_EQ(form->childAt(p), form->Panel1) << p.x() << "," << p.y();
        clickAt(p);
    }
    EXPECT_EQ(display(), before);
    EXPECT_EQ(toneWritten(), 0u);
    EXPECT_FALSE(form->ALAudioOut1->Enabled());
    // The readout's place belongs to the circular-call panel.
    QWidget* overReadout = form->childAt(QPoint(330, 180));
    // The point lies inside both ILSegmentText2 and Panel2 as placed in the layout test, so the
    // hit shows which one is on top.
    EXPECT_TRUE(overReadout == form->Panel2 || form->Panel2->isAncestorOf(overReadout));
}

TEST_F(WindowTest, ScreenshotsOfModeZeroAndModeThree)
{
    QCoreApplication::processEvents();
    // Pixel positions below match widget coordinates only at a device pixel ratio of 1.
    QImage mode0 = form->grab().toImage();
    EXPECT_TRUE(mode0.save(QString(TALU_BINARY_DIR) + "/window-mode0.png"));
    SetCallMode(3);
    QCoreApplication::processEvents();
    QImage mode3 = form->grab().toImage();
    EXPECT_TRUE(mode3.save(QString(TALU_BINARY_DIR) + "/window-mode3.png"));

    // Background between the bevels, and the middle of call button 1's face
    // below the caption.
    EXPECT_EQ(mode0.pixelColor(620, 280), QColor(191, 205, 219));
    // Button 1 starts at (36, 288), so this is 4 pixels in and 24 down its 33-pixel height.
    const QColor face = mode0.pixelColor(40, 312);
    // 64 and 128 are the red and blue bytes of 0x10805840. The tolerance of 40 lets the two ranges
    // overlap, so the separate blue-over-red check is what catches swapped channels.
    EXPECT_NEAR(face.red(), 64, 40);
    EXPECT_NEAR(face.blue(), 128, 40);
    EXPECT_GT(face.blue(), face.red());
    // Panel point (2, 2), in the margin above and left of the grid, shows the panel's own grey.
    EXPECT_EQ(mode3.pixelColor(5, 280), toQColor(0xC0C0C0));
}

}  // namespace
}  // namespace talu::test
