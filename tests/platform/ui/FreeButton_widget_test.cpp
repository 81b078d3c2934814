// SPDX-License-Identifier: Apache-2.0
// Route QTest's mouse events through the window, as the platform delivers
// them: the press grabs the mouse and double clicks are recognised by time.
#define QTEST_QPA_MOUSE_HANDLING
#include "platform/ui/FreeButton.h"

#include "platform/ui/Application.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace talu::platform::ui;

namespace talu::test {
namespace {

// Tests TFreeButton's events, its lamp and its painted look. The ButtonTest fixture hooks up
// handlers that log each event with the look at that moment, so a test sends mouse input and
// compares the whole sequence. Some tests replace a handler first, and that event is then missing
// from the log. Grabbed images check what the log cannot show: colours, the shift of the pressed
// face, and whether a picture changed at all. The suites without the fixture use bare buttons that
// are never shown.
const char* nameOf(TMouseButton b)
{
    switch (b) {
    case TMouseButton::mbLeft: return "L";
    case TMouseButton::mbRight: return "R";
    case TMouseButton::mbMiddle: return "M";
    }
    // Reached only by a value other than the three above.
    return "?";
}

// A shown window with one button at (20, 20) whose handlers write what they
// see into a log: event, button, double mark, and the look at that moment.
class ButtonTest : public ::testing::Test {
protected:
    QWidget host;
    TFreeButton* button = new TFreeButton(&host);
    std::vector<std::string> log;

    void SetUp() override
    {
        host.resize(200, 100);
        button->move(20, 20);
        host.show();
        // The mouse events are routed through the window, so it has to be on screen before a test
        // sends one.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        button->onClick = [this](QObject* sender) {
            EXPECT_EQ(sender, button);
            log.push_back("click" + look());
        };
        button->OnMouseDown = [this](QObject* sender, TMouseButton b, TShiftState shift, int, int) {
            EXPECT_EQ(sender, button);
            // The look is read inside the handler, so the log tells whether the button changes
            // before or after it calls out.
            log.push_back(std::string("down ") + nameOf(b) + (shift & ssDouble ? " double" : "") + look());
        };
        button->OnMouseUp = [this](QObject* sender, TMouseButton b, TShiftState shift, int, int) {
            EXPECT_EQ(sender, button);
            // Only a press carries the double mark, not the release that follows it.
            EXPECT_FALSE(shift & ssDouble);
            log.push_back(std::string("up ") + nameOf(b) + look());
        };
    }

    std::string look() const
    {
        return std::string(button->isPressedLook() ? " pressed" : " resting")
               + (button->isLampLit() ? " lit" : " unlit");
    }

    // Both points are relative to the button. With the button at (20, 20), kOutside is (5, 25) in
    // the window.
    static constexpr QPoint kInside{40, 15};
    static constexpr QPoint kOutside{-15, 5};  // left of the button, still in the window
};

TEST_F(ButtonTest, LeftClickRaisesDownClickUpAndTheLookFollowsTheHandlers)
{
    QTest::mousePress(button, Qt::LeftButton, {}, kInside);
    EXPECT_TRUE(button->isPressedLook());
    QTest::mouseRelease(button, Qt::LeftButton, {}, kInside);
    // The button calls out first and changes afterwards: it still rests during the down handler,
    // and stays pressed and unlit until the up handler has returned.
    EXPECT_EQ(log, (std::vector<std::string>{"down L resting unlit", "click pressed unlit", "up L pressed unlit"}));
    EXPECT_FALSE(button->isPressedLook());
    EXPECT_TRUE(button->isLampLit());

    QTest::mouseClick(button, Qt::LeftButton, {}, kInside);
    EXPECT_FALSE(button->isLampLit()) << "the lamp toggles at every left release";
}

TEST_F(ButtonTest, HandlersThatPumpEventsArePaintedInTheStateBeforeTheEvent)
{
    const QImage resting = button->grab().toImage();
    QImage duringDown, pressed, duringClick, duringUp;
    button->OnMouseDown = [&](QObject*, TMouseButton, TShiftState, int, int) {
        // Lets pending repaints run inside the handler; a button that changed its state too early
        // would show it in the grab.
        QCoreApplication::processEvents();
        duringDown = button->grab().toImage();
    };
    button->onClick = [&](QObject*) {
        QCoreApplication::processEvents();
        duringClick = button->grab().toImage();
    };
    // These three handlers replace the fixture's, so this test compares pictures and leaves the
    // log empty.
    button->OnMouseUp = [&](QObject*, TMouseButton, TShiftState, int, int) { duringUp = button->grab().toImage(); };

    QTest::mousePress(button, Qt::LeftButton, {}, kInside);
    pressed = button->grab().toImage();
    QTest::mouseRelease(button, Qt::LeftButton, {}, kInside);
    const QImage afterwards = button->grab().toImage();

    EXPECT_EQ(duringDown, resting);
    EXPECT_NE(pressed, resting);
    EXPECT_EQ(duringClick, pressed);
    EXPECT_EQ(duringUp, pressed);
    EXPECT_NE(afterwards, resting) << "the lamp is lit now";
    EXPECT_NE(afterwards, pressed);
}

TEST_F(ButtonTest, DoubleClickGivesOneClickAndTwoDownsTheSecondMarkedDouble)
{
    // Sends press, release, press, release. The second press is the double one and its release
    // raises no click. It finds the lamp lit because the first release has already toggled it.
    QTest::mouseDClick(button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(log, (std::vector<std::string>{"down L resting unlit", "click pressed unlit", "up L pressed unlit",
                                             "down L double resting lit", "up L pressed lit"}));
    EXPECT_FALSE(button->isPressedLook());
    EXPECT_FALSE(button->isLampLit()) << "two releases, two toggles";
}

TEST_F(ButtonTest, LeftReleaseOutsideRaisesUpButNoClickAndStillTogglesTheLamp)
{
    QTest::mousePress(button, Qt::LeftButton, {}, kInside);
    // The press grabbed the mouse, so the button still gets this release although the pointer has
    // left it.
    QTest::mouseRelease(button, Qt::LeftButton, {}, kOutside);
    EXPECT_EQ(log, (std::vector<std::string>{"down L resting unlit", "up L pressed unlit"}));
    EXPECT_FALSE(button->isPressedLook());
    EXPECT_TRUE(button->isLampLit());
}

struct OtherButtonCase {
    Qt::MouseButton button;
    QPoint releaseAt;
    std::vector<std::string> expected;
};

TEST_F(ButtonTest, OtherMouseButtonsRaiseDownAndUpOverTheButtonAndChangeNoLook)
{
    // Unlike the left button, the right and middle ones raise an up event only when released over
    // the button.
    const OtherButtonCase cases[] = {
        {Qt::RightButton, kInside, {"down R resting unlit", "up R resting unlit"}},
        {Qt::RightButton, kOutside, {"down R resting unlit"}},
        {Qt::MiddleButton, kInside, {"down M resting unlit", "up M resting unlit"}},
        {Qt::MiddleButton, kOutside, {"down M resting unlit"}},
    };
    const QImage resting = button->grab().toImage();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "button " << int(c.button) << " released at " << c.releaseAt.x() << ","
                                        << c.releaseAt.y());
        // All cases share one button and one log, so the events of the previous case must go
        // first.
        log.clear();
        QTest::mousePress(button, c.button, {}, kInside);
        EXPECT_FALSE(button->isPressedLook());
        QTest::mouseRelease(button, c.button, {}, c.releaseAt);
        EXPECT_EQ(log, c.expected);
        // Covers the lamp as well: had a right or middle release toggled it, the picture would
        // differ.
        EXPECT_EQ(button->grab().toImage(), resting);
    }
}

TEST_F(ButtonTest, DisabledButtonRaisesNothingAndPaintsAsEnabled)
{
    // Caption and colour are set so that any greying of the disabled button would show in the
    // comparison.
    button->setCaption(QStringLiteral("7 - 15"));
    button->setDrawColor(0x10805840);
    const QImage enabled = button->grab().toImage();
    button->setEnabled(false);
    EXPECT_EQ(button->grab().toImage(), enabled);

    QTest::mouseClick(button, Qt::LeftButton, {}, kInside);
    QTest::mouseDClick(button, Qt::LeftButton, {}, kInside);
    QTest::mouseClick(button, Qt::RightButton, {}, kInside);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(button->isLampLit());
    EXPECT_EQ(button->grab().toImage(), enabled);
}

TEST_F(ButtonTest, DisablingWhileHeldDropsThePressWithoutEvents)
{
    QTest::mousePress(button, Qt::LeftButton, {}, kInside);
    button->setEnabled(false);
    EXPECT_FALSE(button->isPressedLook());
    // Enabled again before the release, so the release is ignored because the press was dropped
    // and not because the button is disabled.
    button->setEnabled(true);
    QTest::mouseRelease(button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(log, (std::vector<std::string>{"down L resting unlit"}));
    EXPECT_FALSE(button->isLampLit());
}

TEST_F(ButtonTest, ClickHandlerThatDisablesTheButtonStillEndsThePress)
{
    // This handler does not log, hence no click entry below. The button is disabled in the middle
    // of handling the release, yet the up event and the lamp toggle still follow.
    button->onClick = [this](QObject*) { button->setEnabled(false); };
    QTest::mouseClick(button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(log, (std::vector<std::string>{"down L resting unlit", "up L pressed unlit"}));
    EXPECT_FALSE(button->isPressedLook());
    EXPECT_TRUE(button->isLampLit());
}

TEST_F(ButtonTest, PressedFaceMovesTwoPixelsRightAndDownFilledWithTheStoredColour)
{
    button->setDrawColor(0x10805840);
    // From the stored value: 0x40 is red 64, 0x58 green 88, 0x80 blue 128. The ground is what
    // clBtnFace resolves to.
    const QColor face(64, 88, 128), ground(240, 240, 240);
    const QImage resting = button->grab().toImage();
    QTest::mousePress(button, Qt::LeftButton, {}, kInside);
    const QImage pressed = button->grab().toImage();
    QTest::mouseRelease(button, Qt::LeftButton, {}, kInside);

    // Face at rest: x 0..78, y 0..26; pressed: x 2..80, y 2..28.
    EXPECT_NE(resting.pixelColor(0, 13), ground);
    // The pressed face begins at x 2, so column 0 shows bare ground.
    EXPECT_EQ(pressed.pixelColor(0, 13), ground);
    // Column 78 is the last of the resting face and carries its edge shade; pressed, the same
    // column lies inside the face and has the plain colour.
    EXPECT_NE(resting.pixelColor(78, 13), face);
    EXPECT_EQ(pressed.pixelColor(78, 13), face);
    EXPECT_EQ(pressed.pixelColor(40, 4), face) << "no bevel edge on the pressed face";
}

// The resting look comes from the three colour bytes alone.
TEST(ButtonLook, RestingFaceUsesTheColourBytesWhateverTheHighByte)
{
    struct Case {
        TColor stored;
        QColor face;
    };
    const Case cases[] = {
        {0x10805840, QColor(64, 88, 128)},
        {0x10305840, QColor(64, 88, 48)},
        {0x01234672, QColor(114, 70, 35)},
        {0x038769, QColor(105, 135, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.stored);
        TFreeButton withHighByte, plain;
        withHighByte.setDrawColor(c.stored);
        // The same colour with the high byte cut off; both buttons must give identical pictures.
        plain.setDrawColor(c.stored & 0xFFFFFF);
        const QImage image = withHighByte.grab().toImage();
        EXPECT_EQ(image, plain.grab().toImage());
        // Left of the centre, clear of caption, edges and lamp.
        EXPECT_EQ(image.pixelColor(10, 13), c.face);
        // The last pixel of the 83 by 31 button, beyond the resting face, which ends at (78, 26).
        EXPECT_EQ(image.pixelColor(82, 30), QColor(240, 240, 240)) << "ground is clBtnFace";
    }
}

TEST(ButtonDefaults, RunTimeButtonMatchesTheConsoleDefaults)
{
    // Has no parent and no property set, so each value below comes from the constructor.
    TFreeButton b;
    EXPECT_EQ(b.size(), QSize(83, 31));
    EXPECT_EQ(b.DrawColor(), 0x444444u);
    EXPECT_EQ(b.BackColor(), 0xF0F0F0u) << "clBtnFace resolved when created";
    EXPECT_TRUE(b.Caption().isEmpty());
    EXPECT_EQ(b.font().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(b.font().pixelSize(), 13);
    EXPECT_FALSE(b.font().bold());
    EXPECT_EQ(b.FontColor(), clWhite);
    EXPECT_TRUE(b.DrawDropShadow());
    EXPECT_EQ(b.LightSize(), 8);
    EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(b.isLampLit());
    EXPECT_FALSE(b.isPressedLook());
}

}  // namespace

namespace {

// An error in a handler is reported under the application title; the rest
// of that event's handlers are skipped and the button does not stay pressed.
TEST_F(ButtonTest, ErrorLeavingAHandlerIsReportedAndTheButtonComesBackToRest)
{
    std::vector<std::pair<QString, QString>> reports;
    const QString savedName = QCoreApplication::applicationName();
    // The name is expected as the title of the reports, and it is shared by the process, so the
    // old one is put back below.
    QCoreApplication::setApplicationName("TALU");
    TApplication::setErrorSink([&](const QString& title, const QString& text) { reports.emplace_back(title, text); });

    button->onClick = [](QObject*) { throw std::runtime_error("Can't open audio device. - 32 - 20"); };
    QTest::mouseClick(button, Qt::LeftButton, {}, kInside);
    // The second click shows that the button still works after the failure: its press finds the
    // button at rest, with the lamp lit by the first release.
    QTest::mouseClick(button, Qt::LeftButton, {}, kInside);

    // The sink refers to the local reports, so it is removed before the ASSERT below, which may
    // leave the test early.
    TApplication::setErrorSink({});
    QCoreApplication::setApplicationName(savedName);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].first, "TALU");
    EXPECT_EQ(reports[0].second, "Can't open audio device. - 32 - 20.");
    // The failing handler writes no click entry, so only the two presses remain.
    EXPECT_EQ(log, (std::vector<std::string>{"down L resting unlit", "down L resting lit"}))
        << "no OnMouseUp after the failed click";
    EXPECT_FALSE(button->isPressedLook());
    EXPECT_FALSE(button->isLampLit()) << "both releases toggled the lamp";
}

}  // namespace
}  // namespace talu::test
