// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/SegmentText.h"
#include "support/Eventually.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

using namespace talu::platform::ui;

namespace talu::test {
namespace {

using namespace std::chrono_literals;

// The console's two displays: the 13-cell text display and the 5-cell
// seven-segment readout.
struct Displays {
    TILSegmentText text;
    TILSegmentText readout;
    // The text display keeps the default segment type, so it relies on that default being sixteen
    // segments.
    Displays()
    {
        text.resize(281, 40);
        text.setRows(1);
        text.setCols(13);
        readout.resize(108, 40);
        readout.setRows(1);
        readout.setCols(5);
        readout.setSegmentsType(stSeven);
    }
};

// Reads back one row through cellChar(), which gives a space both for an empty cell and for a
// character without a shape. The two can't be told apart in the result.
std::string shown(const TILSegmentText& d, int row = 0)
{
    std::string s;
    for (int c = 0; c < d.Cols(); ++c) s += char(d.cellChar(row, c).unicode());
    return s;
}

TEST(SegmentText, DefaultsToSixteenSegments)
{
    EXPECT_EQ(TILSegmentText().SegmentsType(), stSixteen);
}

TEST(SegmentText, WhatTheCellsShow)
{
    struct Case {
        QString text;
        bool readout;
        std::string expected;
    };
    // A character without a shape still uses up its cell. "12/3.4" has six characters for five
    // cells: the slash and the point turn blank, and the 4 is cut off.
    const Case cases[] = {
        {"Mode SR34sip1", false, "Mode SR34sip1"},
        {"Mode SR34sip1?", false, "Mode SR34sip1"},
        {"Mode TALU", false, "Mode TALU    "},
        {" 5 1207/1479", false, " 5 1207/1479 "},
        {"A#B&C!", false, "A B C        "},
        {"Режим", false, "             "},
        {"00000", true, "00000"},
        {"10939", true, "10939"},
        {"123456", true, "12345"},
        {"0", true, "0    "},
        {"12/3.4", true, "12 3 "},
        {"a:b", true, "a b  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A new pair for each case, so no text is left over from the one before.
        Displays d;
        TILSegmentText& display = c.readout ? d.readout : d.text;
        display.setText(c.text);
        EXPECT_EQ(shown(display), c.expected);
        // Text() gives back the whole string, including what was cut off or has no shape.
        EXPECT_EQ(display.Text(), c.text);
    }
}

TEST(SegmentText, LineBreaksOnATwoRowDisplay)
{
    TILSegmentText d;
    d.setRows(2);
    d.setCols(6);
    d.setText("DSP\r\n1400");
    EXPECT_EQ(shown(d, 0), "DSP   ");
    EXPECT_EQ(shown(d, 1), "1400  ");
    // Line feeds take no cell and don't end a row, so this is laid out as ABCDEFGHIJ and wraps
    // after six characters.
    d.setText("AB\nCD\nEFGHIJ");
    EXPECT_EQ(shown(d, 0), "ABCDEF");
    EXPECT_EQ(shown(d, 1), "GHIJ  ");
}

// Changing the layout keeps the text and fills the new cells from it.
TEST(SegmentText, ResizingTheGridRefillsIt)
{
    TILSegmentText d;
    d.setCols(3);
    d.setText("ABCDE");
    EXPECT_EQ(shown(d), "ABC");
    // D and E appear without another setText(), so the display must have kept the text that didn't
    // fit.
    d.setCols(5);
    EXPECT_EQ(shown(d), "ABCDE");
}

// Compares whole pictures that can differ only in the middle cell. The third text lights that cell
// and must change the picture, which proves that the comparison can fail at all.
TEST(SegmentText, CharacterWithoutShapePaintsAsABlankCell)
{
    struct Case {
        TSegmentsType type;
        QString blank, other, lit;
    };
    const Case cases[] = {
        {stSixteen, "A A", "A#A", "A8A"},
        {stSeven, "1 1", "1/1", "181"},
        {stSeven, "1 1", "1:1", "181"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other.toStdString());
        TILSegmentText d;
        d.resize(66, 40);
        d.setCols(3);
        d.setSegmentsType(c.type);
        d.setText(c.blank);
        const QImage blank = d.grab().toImage();
        d.setText(c.other);
        EXPECT_EQ(d.grab().toImage(), blank);
        d.setText(c.lit);
        EXPECT_NE(d.grab().toImage(), blank);
    }
}

// Lit segments are bright green; unlit ones faint on the black face.
TEST(SegmentText, LitUnlitAndFace)
{
    TILSegmentText d;
    d.resize(22, 40);
    d.setCols(1);
    d.setSegmentsType(stSeven);
    d.setText("-");
    const QImage image = d.grab().toImage();
    const int midX = 9, midY = 20;  // the middle bar g
    const QColor lit = image.pixelColor(midX, midY);
    // A lit segment is told from an unlit one by its green: above 200 here, and between 0 and 60
    // for the top bar below.
    EXPECT_GT(lit.green(), 200);
    EXPECT_LT(lit.red(), 100);
    const QColor top = image.pixelColor(midX, 6);  // the top bar a, unlit
    EXPECT_GT(top.green(), 0);
    EXPECT_LT(top.green(), 60);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 0));
}

TEST(SegmentText, SettingTextRepaintsAtTheNextRepaintOnly)
{
    // Counts paint events on their way to the widget; returning false lets each one through, so
    // the widget still paints.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    TILSegmentText d;
    d.resize(108, 40);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    // Lets events still waiting from show() run before the filter is installed, so that they are
    // less likely to be counted as paints caused by setText().
    QCoreApplication::processEvents();
    d.installEventFilter(&counter);

    d.setText("1034");
    // No paint may happen inside setText() itself; the first one comes once the event loop runs.
    EXPECT_EQ(counter.paints, 0);
    EXPECT_TRUE(eventually([&] { return counter.paints > 0; }, 1s, WhileWaiting::ProcessEvents));
}

}  // namespace
}  // namespace talu::test
