// SPDX-License-Identifier: Apache-2.0
#include "console/CallSelection.h"

namespace talu::console {

namespace {

// Turns typed digits and arrow steps into the choice of one call button or one grid cell. digit
// and step each clear what the other had chosen, so at most one of pending digit, button and cell
// is set at a time.
constexpr int kGridSize = 11;
constexpr GridCell kFirstCell{1, 2};

bool inGrid(int v)
{
    return v >= 1 && v <= kGridSize;
}

}  // namespace

void CallSelection::digit(int d, const std::function<bool(int)>& sends)
{
    m_cell.reset();
    if (!m_firstDigit) {
        m_firstDigit = d;
        m_button.reset();
        return;
    }
    // 0 then 7 gives 7; 00 and 31 to 99 choose nothing, and sends is not asked about them.
    const int n = *m_firstDigit * 10 + d;
    m_firstDigit.reset();
    if (n >= 1 && n <= 30 && sends(n))
        m_button = n;
    else
        m_button.reset();
}

void CallSelection::step(GridStep direction)
{
    m_firstDigit.reset();
    m_button.reset();
    if (!m_cell) {
        m_cell = kFirstCell;
        return;
    }
    const int da = direction == GridStep::Left ? -1 : direction == GridStep::Right ? 1 : 0;
    const int db = direction == GridStep::Up ? -1 : direction == GridStep::Down ? 1 : 0;
    GridCell next{m_cell->a + da, m_cell->b + db};
    // Right from {1, 2} meets {2, 2} and goes on to {3, 2}. Left from {2, 1} ends at {0, 1},
    // outside the grid, so the cell stays.
    if (next.a == next.b) next = {next.a + da, next.b + db};
    if (inGrid(next.a) && inGrid(next.b)) m_cell = next;
}

void CallSelection::clear()
{
    m_firstDigit.reset();
    m_button.reset();
    m_cell.reset();
}

}  // namespace talu::console
