// SPDX-License-Identifier: Apache-2.0
#define QTEST_QPA_MOUSE_HANDLING
#include "platform/ui/Controls.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/FreeButton.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

using namespace talu::platform::ui;

namespace talu::test {
namespace {

// A window with a button, a bevel framing it and a panel that can cover it,
// in that stacking order (the panel on top).
class Stacking : public ::testing::Test {
protected:
    QWidget window;
    // Siblings stack in the order they are created, so the order of these members sets what covers
    // what. The window owns and deletes them.
    TFreeButton* button = new TFreeButton(&window);
    TBevel* bevel = new TBevel(&window);
    TPanel* panel = new TPanel(&window);
    TFreeButton* onPanel = new TFreeButton(panel);
    int clicks = 0;

    void SetUp() override
    {
        window.resize(300, 200);
        button->setGeometry(20, 20, 83, 31);
        bevel->setGeometry(10, 10, 200, 60);
        panel->setGeometry(0, 0, 300, 100);
        panel->setColor(clSilver);
        // Clear of (40, 30), the point the tests click, so only the panel itself lies over the
        // button there.
        onPanel->move(150, 60);
        button->onClick = [this](QObject*) { ++clicks; };
        // Hidden explicitly before the window is shown, otherwise show() would bring the panel up
        // as well.
        panel->hide();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

TEST_F(Stacking, BevelLetsPressesThroughToWhatLiesUnderIt)
{
    // The point lies inside both the button and the bevel stacked above it; childAt() passes over
    // widgets that are transparent for the mouse.
    ASSERT_EQ(window.childAt(40, 30), button);
    // Sent to the window and not to the button, so that the lookup of the widget under the pointer
    // is part of the test.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(clicks, 1);
}

TEST_F(Stacking, ShownPanelCoversAndShutsOffWhatLiesUnderIt)
{
    panel->show();
    EXPECT_TRUE(onPanel->isVisible());
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(clicks, 0);
    // The grab shows the panel's clSilver where the button would be, so the panel covers it in the
    // picture too.
    EXPECT_EQ(window.grab().toImage().pixelColor(40, 30), QColor(192, 192, 192));

    panel->hide();
    EXPECT_FALSE(onPanel->isVisible()) << "children hide with their panel";
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(clicks, 1);
}

TEST(Bevel, LoweredFrameIsAnEtchedOutline)
{
    QWidget parent;
    parent.resize(50, 40);
    parent.setAutoFillBackground(true);
    QPalette p = parent.palette();
    // A colour the bevel does not use, so the pixel check in the middle shows that nothing was
    // painted there.
    p.setColor(QPalette::Window, QColor(10, 20, 30));
    parent.setPalette(p);
    auto* bevel = new TBevel(&parent);
    bevel->setGeometry(0, 0, 50, 40);
    const QImage image = parent.grab().toImage();
    const QColor shadow(160, 160, 160), light(255, 255, 255), inside(10, 20, 30);
    EXPECT_EQ(image.pixelColor(0, 0), shadow);
    EXPECT_EQ(image.pixelColor(1, 1), light);
    // The outline is a shadow frame with a light one shifted a pixel right and down: on the right
    // edge column 48 is shadow and the last column, 49, is light.
    EXPECT_EQ(image.pixelColor(48, 20), shadow);
    EXPECT_EQ(image.pixelColor(49, 20), light);
    EXPECT_EQ(image.pixelColor(25, 20), inside) << "only an outline";
    EXPECT_TRUE(bevel->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(StaticText, OwnFontAndColourOnTheParentsBackground)
{
    QWidget parent;
    parent.resize(40, 40);
    parent.setAutoFillBackground(true);
    QPalette p = parent.palette();
    p.setColor(QPalette::Window, QColor(191, 205, 219));
    parent.setPalette(p);
    auto* label = new TStaticText(&parent);
    label->setGeometry(2, 2, 26, 26);
    label->setFont(makeFont("Arial", 19, true));
    label->setCaption("01");
    const QImage image = parent.grab().toImage();
    // The label covers pixels 2 to 27, so this is near its lower right corner, where the parent's
    // colour must show through.
    EXPECT_EQ(image.pixelColor(26, 26), QColor(191, 205, 219));
    // Some pixel of the caption is (close to) black.
    bool dark = false;
    // Scans the label's area and stops at the first dark pixel. The limit of 40 leaves room for
    // smoothed glyph edges.
    for (int y = 2; y < 28 && !dark; ++y)
        for (int x = 2; x < 28 && !dark; ++x) dark = image.pixelColor(x, y).lightness() < 40;
    EXPECT_TRUE(dark);
    EXPECT_EQ(label->font().family(), "Liberation Sans");
}

}  // namespace
}  // namespace talu::test
