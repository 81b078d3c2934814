// SPDX-License-Identifier: Apache-2.0
#pragma once

// Which call button or DTIV grid cell the keyboard has chosen: two digits
// name a call button, arrows walk the grid. Plain logic, no toolkit; the
// window asks `sends` whether a number is in use in the current mode, so
// that an unused number chooses nothing, as its click does nothing.

#include <functional>
#include <optional>

namespace talu::console {

// A grid cell: column a and row b, 1..11, never on the diagonal.
struct GridCell {
    int a = 0;
    int b = 0;
    friend bool operator==(const GridCell&, const GridCell&) = default;
};

enum class GridStep { Left, Right, Up, Down };

class CallSelection {
public:
    // A digit 0..9 of a call number. The second digit of a pair chooses
    // button 01..30 when `sends` says it is in use (and otherwise nothing);
    // a digit after a pair starts a new number.
    void digit(int d, const std::function<bool(int)>& sends);
    // One step over the grid from the chosen cell, or onto its first cell
    // when none is chosen; the diagonal is stepped over, and a step off the
    // edge stays where it is.
    void step(GridStep direction);
    void clear();

    std::optional<int> button() const { return m_button; }
    std::optional<GridCell> cell() const { return m_cell; }
    // A first digit typed, waiting for its second.
    std::optional<int> pendingDigit() const { return m_firstDigit; }

private:
    std::optional<int> m_firstDigit;
    std::optional<int> m_button;
    std::optional<GridCell> m_cell;
};

}  // namespace talu::console
