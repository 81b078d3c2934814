// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/SegmentCells.h"

namespace talu::platform::ui {

// Lays text into a fixed grid in one pass, with row and col as the next free cell. rowJustFilled
// remembers a wrap, so with 4 columns "ABCD\rE" puts E in the second row, not the third.
std::vector<QChar> fillCells(const QString& text, int rows, int cols)
{
    if (rows <= 0 || cols <= 0) return {};
    std::vector<QChar> cells(size_t(rows) * size_t(cols), QChar(u'\0'));
    int row = 0;
    int col = 0;
    bool rowJustFilled = false;  // the last character took the row's last cell
    for (qsizetype i = 0; i < text.size() && row < rows; ++i) {
        const QChar ch = text[i];
        if (ch == u'\n') continue;
        if (ch == u'\r') {
            if (!rowJustFilled) {
                ++row;
                col = 0;
            }
            // Cleared, so a second return does leave a blank row.
            rowJustFilled = false;
            continue;
        }
        if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        cells[size_t(row) * size_t(cols) + size_t(col)] = ch;
        rowJustFilled = ++col == cols;
        if (rowJustFilled) {
            ++row;
            col = 0;
        }
    }
    return cells;
}

}  // namespace talu::platform::ui
