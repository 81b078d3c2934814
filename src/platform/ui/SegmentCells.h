// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include <vector>

namespace talu::platform::ui {

// The characters of a rows × cols display, row by row; '\0' marks a cell
// that nothing was put in.
//
// Characters go one per cell, left to right, rows top to bottom. A line
// feed takes no cell. A carriage return leaves the rest of its row blank and
// the text goes on at the start of the next row; right after a row that the
// text filled exactly, it ends that row and so leaves no extra blank row.
// Characters left over when every cell is used are not shown. A surrogate
// pair is one character.
std::vector<QChar> fillCells(const QString& text, int rows, int cols);

}  // namespace talu::platform::ui
