// SPDX-License-Identifier: Apache-2.0
// Calling back from the stack: the heard call's mode button, then its call
// button, each clicked as the operator would click it.

#include "calls/ModeTable.h"
#include "console/Unit4.h"

#include <string>

namespace talu::console {

namespace {

// As a click on it would: a button that would not take the click
// (disabled, covered) does nothing.
void click(TFreeButton* b)
{
    if (b && platform::ui::isReachable(*b)) platform::ui::sendLeftClick(*b);
}

// The mode a heard pair call was named in, -1 where it was named in several
// or none (a call cut before its mode could be told).
int modeOf(const decoder::CallIdentity& id)
{
    if (id.modes.size() != 1) return -1;
    for (size_t m = 0; m < calls::kCallModes.size(); ++m)
        if (calls::ModeName(calls::kCallModes[m]) == id.modes.front()) return int(m);
    return -1;
}

}  // namespace

void TForm1::callBack(const StackRow& row)
{
    if (row.direction != StackDirection::Heard) return;
    const decoder::CallIdentity& id = row.call.identity;
    TFreeButton* const modeButtons[] = {FreeButton37, FreeButton38, FreeButton39, FreeButton42};
    if (row.call.kind == decoder::EventKind::PairCall) {
        const int mode = modeOf(id);
        if (mode < 0 || id.button < 1 || id.button > 30) return;
        click(modeButtons[mode]);
        click(callButton(id.button));
    } else if (row.call.kind == decoder::EventKind::GridCall) {
        if (id.column < 1 || id.column > 11 || id.row < 1 || id.row > 11 || id.column == id.row) return;
        click(modeButtons[3]);
        click(dtivButton(id.column, id.row));
    }
}

void TForm1::showCallStack()
{
    m_callStack->window().showBeside(frameGeometry());
}

}  // namespace talu::console
