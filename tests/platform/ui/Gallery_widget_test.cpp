// SPDX-License-Identifier: Apache-2.0
// Pictures of the controls in the build folder, for people to look at.
#define QTEST_QPA_MOUSE_HANDLING
#include "platform/ui/Colors.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/FreeButton.h"
#include "platform/ui/Scope.h"
#include "platform/ui/SegmentText.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace talu::platform::ui;

namespace talu::test {
namespace {

// Lays out windows of controls, grabs them as images and saves these as PNG files under
// TALU_BINARY_DIR. The tests check little beyond the saving, so a wrong look does not make them
// fail. addButton() supplies the buttons of the first window, where mouse events bring one lamp on
// and hold another button down for the picture. The second window feeds two scopes a computed tone
// and its spectrum.
QString picturePath(const char* name)
{
    return QStringLiteral(TALU_BINARY_DIR "/") + name;
}

// Creates a button owned by its parent, so callers need the returned pointer only to go on working
// with it.
TFreeButton* addButton(QWidget* parent, QRect place, const QString& caption, TColor color, int lightSize = 8)
{
    auto* b = new TFreeButton(parent);
    b->setGeometry(place);
    b->setCaption(caption);
    b->setDrawColor(color);
    // Red sits in the lowest byte, so this is red 244, green 248, blue 252.
    b->setBackColor(0xFCF8F4);
    b->setLightSize(lightSize);
    return b;
}

TEST(Gallery, ButtonsAndDisplays)
{
    QWidget window;
    window.resize(621, 200);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, toQColor(clInactiveCaption));
    window.setPalette(palette);

    addButton(&window, {36, 8, 110, 33}, "Т А Л У", 0x805840);
    addButton(&window, {160, 8, 150, 33}, "С Р 34 - С И П 1", 0x10305840);
    addButton(&window, {332, 8, 150, 33}, "С Р 34 - С И П 2", 0x01234672);
    addButton(&window, {499, 8, 110, 33}, "Д Т И В", clMaroon);
    TFreeButton* lit = addButton(&window, {36, 50, 89, 33}, "7 - 15", 0x10805840);
    TFreeButton* held = addButton(&window, {158, 50, 89, 33}, "3 - 8", 0x10805840);
    addButton(&window, {280, 50, 69, 33}, "ТАНГ.", 0x0A38C2);
    addButton(&window, {350, 50, 49, 33}, "ПРД", 0x4242FF, 3);
    addButton(&window, {400, 50, 209, 33}, "О Т Б О Й", 0x444444);
    for (int a = 1; a <= 4; ++a) {
        auto* grid = new TFreeButton(&window);
        // Buttons 55 wide set edge to edge: x is 36, 91, 146 and 201.
        grid->setGeometry(36 + 55 * (a - 1), 92, 55, 23);
        grid->setLightSize(0);
        grid->setDrawDropShadow(false);
        // font() hands out a constant reference, so the change is made on a copy and set back.
        QFont bold = grid->font();
        bold.setBold(true);
        grid->setFont(bold);
        // The third button shows the disabled state with no caption and the default colour. The
        // others read "1 - 3", "2 - 3" and "4 - 3", the last one in a different colour.
        if (a == 3) {
            grid->setEnabled(false);
        } else {
            grid->setCaption(QString("%1 - %2").arg(a).arg(3));
            grid->setDrawColor(a < 4 ? 0x038769 : 0xFF8C8C);
            if (a == 2) grid->setFontColor(clMaroon);
        }
    }

    auto* text = new TILSegmentText(&window);
    text->setGeometry(16, 130, 281, 40);
    text->setCols(13);
    text->setText("Mode SR34sip1");
    auto* readout = new TILSegmentText(&window);
    readout->setGeometry(326, 130, 108, 40);
    readout->setCols(5);
    readout->setSegmentsType(stSeven);
    readout->setText("1034");
    auto* signs = new TILSegmentText(&window);
    signs->setGeometry(16, 172, 281, 26);
    signs->setCols(20);
    signs->setText("abcdefghijklmnop$%*:");

    // The window has to be on screen before the mouse events below are sent.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // One full click leaves this button's lamp lit, since the lamp toggles at the left release.
    QTest::mouseClick(lit, Qt::LeftButton);
    // Stays pressed until after the grab, so that the picture shows the pressed look; the release
    // follows only then.
    QTest::mousePress(held, Qt::LeftButton);
    const QImage picture = window.grab().toImage();
    QTest::mouseRelease(held, Qt::LeftButton);
    EXPECT_TRUE(picture.save(picturePath("ui_controls.png")));
    // Three times larger, to judge single pixels.
    EXPECT_TRUE(picture.copy(0, 0, 320, 200)
                    .scaled(960, 600, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                    .save(picturePath("ui_controls_x3.png")));
}

}  // namespace

namespace {

// The two scopes as the console sets them up, fed a 1034 Hz tone.
TEST(Gallery, Scopes)
{
    using talu::platform::components::StreamBuffer;
    QWidget window;
    window.resize(621, 230);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, toQColor(clInactiveCaption));
    window.setPalette(palette);

    auto* spectrum = new TSLScope(&window);
    spectrum->setGeometry(2, 0, 311, 169);
    TScopeSettings s;
    s.YAxis.Visible = false;
    s.XAxis.TicksMode = atmFrequency;
    spectrum->setSettings(s);
    auto* waveform = new TSLScope(&window);
    waveform->setGeometry(316, 2, 300, 167);
    // The same settings are changed and used again, so the waveform also goes without its Y axis.
    s.XAxis.Visible = false;
    s.XAxis.TicksMode = atmLinear;
    s.XAxis.MaxDataValue = 512;
    waveform->setSettings(s);
    auto* frame = new TBevel(&window);
    frame->setGeometry(2, 168, 311, 57);
    auto* panel = new TPanel(&window);
    panel->setGeometry(316, 168, 300, 57);
    panel->setColor(clSilver);
    auto* circular = new TFreeButton(panel);
    circular->setGeometry(6, 14, 140, 33);
    circular->setCaption("Циркуляр 2 / 7");
    circular->setDrawColor(clMaroon);

    // Each 256 samples hold 12 full waves, which at 22050 samples a second is 12 * 22050 / 256,
    // about 1034 Hz. The peak of 8000 fits int16_t.
    std::vector<int16_t> tone(1024);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(std::lround(8000 * std::sin(2 * M_PI * 12 * double(i) / 256)));
    // Each pin is told the format before its data. The last figure matches the sample type: 16 for
    // int16_t here, 64 for the doubles of the spectrum.
    waveform->inputPin().streamStart({22050, 1, 16});
    waveform->inputPin().streamBuffer(StreamBuffer(tone, 1));
    // Half as many bins as the 256 samples of a block, each 22050 / 256 or about 86 Hz wide, so 12
    // waves per block fall in bin 12.
    std::vector<double> bins(128, 0);
    bins[12] = 8000 * 128;  // the tone's bin, as the measurement gives it
    // The neighbours get 20 / 128 of the peak, about 16 dB less, which gives the line a visible
    // foot.
    bins[11] = bins[13] = 8000 * 20;
    spectrum->inputPin().streamStart({22050, 1, 64});
    spectrum->inputPin().streamBuffer(StreamBuffer(bins, 1));

    // grab() renders the window without it being shown, and no mouse events are needed here.
    const QImage picture = window.grab().toImage();
    EXPECT_TRUE(picture.save(picturePath("ui_scopes.png")));
}

}  // namespace
}  // namespace talu::test
