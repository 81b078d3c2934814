// Pictures of the controls in the build folder, for people to look at.
#define QTEST_QPA_MOUSE_HANDLING
#include "platform/ui/Colors.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/FreeButton.h"
#include "platform/ui/SegmentText.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

using namespace talu::platform::ui;

namespace {

QString picturePath(const char* name) { return QStringLiteral(TALU_BINARY_DIR "/") + name; }

TFreeButton* addButton(QWidget* parent, QRect place, const QString& caption, TColor color,
                       int lightSize = 8)
{
    auto* b = new TFreeButton(parent);
    b->setGeometry(place);
    b->setCaption(caption);
    b->setDrawColor(color);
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
        grid->setGeometry(36 + 55 * (a - 1), 92, 55, 23);
        grid->setLightSize(0);
        grid->setDrawDropShadow(false);
        QFont bold = grid->font();
        bold.setBold(true);
        grid->setFont(bold);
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

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(lit, Qt::LeftButton);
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
