// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/SegmentCells.h"
#include "platform/ui/SegmentShapes.h"
#include "platform/ui/SegmentText.h"

#include <gtest/gtest.h>

#include <set>

using namespace talu::platform::ui;

namespace talu::test {
namespace {

// The cells as one string per row, '.' for a cell nothing was put in.
std::vector<std::string> rowsOf(const QString& text, int rows, int cols)
{
    // The cells come back as one flat list, row after row.
    const std::vector<QChar> cells = fillCells(text, rows, cols);
    std::vector<std::string> out(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // With 4 columns, row 1 and column 2 is cell 1 * 4 + 2 = 6.
            const QChar ch = cells[size_t(r * cols + c)];
            // An empty cell holds a null character, which keeps it apart from a space in the text:
            // "Mode TALU...." has one real space and four empty cells. The cast to char keeps one
            // byte, so this suits ASCII text only.
            out[size_t(r)] += ch == u'\0' ? '.' : char(ch.unicode());
        }
    return out;
}

// One text with the grid it is put into; expected needs one string per row, each exactly cols
// long.
struct FillCase {
    const char* name;
    QString text;
    int rows, cols;
    std::vector<std::string> expected;
};

// The cases pin down how wrapping and line breaks meet. In "ABCD\rEF" on 4 columns the D fills row
// 0, and the carriage return ends that full row instead of the still empty row 1, so EF lands in
// row 1.
TEST(SegmentCells, FillRules)
{
    const FillCase cases[] = {
        {"13 characters fill 13 cells", "Mode SR34sip1", 1, 13, {"Mode SR34sip1"}},
        {"a 14th character is not shown", "Mode SR34sip1X", 1, 13, {"Mode SR34sip1"}},
        {"9 characters leave 4 cells", "Mode TALU", 1, 13, {"Mode TALU...."}},
        {"empty text", "", 1, 5, {"....."}},
        {"wraps into the next row", "ABCDEFG", 2, 4, {"ABCD", "EFG."}},
        {"line feed takes no cell", "AB\nCD", 2, 4, {"ABCD", "...."}},
        {"carriage return ends the row", "AB\rCD", 2, 4, {"AB..", "CD.."}},
        {"CR LF ends the row once", "AB\r\nCD", 2, 4, {"AB..", "CD.."}},
        {"CR right after a full row adds no blank row", "ABCD\rEF", 2, 4, {"ABCD", "EF.."}},
        {"two CRs leave a blank row", "A\r\rB", 3, 2, {"A.", "..", "B."}},
        {"CR in the last row drops the rest", "AB\rCD", 1, 4, {"AB.."}},
        {"leading CR blanks the first row", "\rAB", 2, 3, {"...", "AB."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowsOf(c.text, c.rows, c.cols), c.expected);
    }
}

TEST(SegmentCells, SurrogatePairTakesOneCell)
{
    // Four UTF-16 units in all: A, the two halves of the pair, and B. If each half took a cell, B
    // would be in cell 3; it is in cell 2 and cell 3 stays empty.
    const QString text = QStringLiteral("A") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("B");
    const auto cells = fillCells(text, 1, 4);
    EXPECT_EQ(cells[0], u'A');
    EXPECT_EQ(cells[2], u'B');
    EXPECT_EQ(cells[3], u'\0');
}

// Printable ASCII without a shape in each set.
TEST(SegmentShapes, CharacterSetsOverPrintableAscii)
{
    // The count and the length of missing add up to the 95 printable characters: 91 + 4 for
    // sixteen segments, 76 + 19 for seven.
    struct Case {
        TSegmentsType type;
        int count;
        std::string missing;
    };
    const Case cases[] = {
        {stSixteen, 91, " !#&"},
        {stSeven, 76, " !#$%&()*./:;<>[\\]^"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        int count = 0;
        std::string missing;
        // Runs from the space up to '~', and in code order, so the missing strings above must be
        // sorted the same way.
        for (char16_t ch = 0x20; ch < 0x7F; ++ch) {
            if (TILSegmentText::hasShape(c.type, QChar(ch)))
                ++count;
            else
                missing += char(ch);
        }
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(missing, c.missing);
        EXPECT_FALSE(TILSegmentText::hasShape(c.type, QChar(u'\t')));
        EXPECT_FALSE(TILSegmentText::hasShape(c.type, QChar(u'Д'))) << "Cyrillic has no shape";
    }
}

// Sixteen segments can tell every digit and letter apart, capitals and
// small letters included.
TEST(SegmentShapes, SixteenSegmentDigitsAndLettersAreAllDistinct)
{
    std::set<uint32_t> seen;
    const QString alnum = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    for (QChar ch : alnum) {
        const uint32_t shape = segmentShape(stSixteen, ch);
        // The insert fails when an earlier character has the same segment mask, and the message
        // names the later of the two.
        EXPECT_TRUE(seen.insert(shape).second) << "shape of " << char(ch.unicode()) << " is taken";
    }
}

// The seven-segment digits are the usual ones: a reading must be legible.
TEST(SegmentShapes, SevenSegmentDigits)
{
    using namespace seven;
    // Indexed by the digit, each entry the segments that are lit: 1 is b and c, 8 is all seven,
    // and 0 is all but the middle bar g.
    const uint32_t expected[10] = {a | b | c | d | e | f, b | c,         a | b | d | e | g,
                                   a | b | c | d | g,     b | c | f | g, a | c | d | f | g,
                                   a | c | d | e | f | g, a | b | c,     a | b | c | d | e | f | g,
                                   a | b | c | d | f | g};
    for (int digit = 0; digit < 10; ++digit)
        EXPECT_EQ(segmentShape(stSeven, QChar(char16_t(u'0' + digit))), expected[digit]) << digit;
}

}  // namespace
}  // namespace talu::test
