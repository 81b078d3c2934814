// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/MouseEvents.h"

namespace talu::platform::ui {

// Translates Qt's flags one by one, so Ctrl with the left button gives 0x04 | 0x08 = 0x0C;
// ssDouble stays clear for the caller to set, as TFreeButton::press does.
TShiftState shiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    TShiftState shift;
    shift.setFlag(ssShift, modifiers.testFlag(Qt::ShiftModifier));
    shift.setFlag(ssAlt, modifiers.testFlag(Qt::AltModifier));
    shift.setFlag(ssCtrl, modifiers.testFlag(Qt::ControlModifier));
    shift.setFlag(ssLeft, buttons.testFlag(Qt::LeftButton));
    shift.setFlag(ssRight, buttons.testFlag(Qt::RightButton));
    shift.setFlag(ssMiddle, buttons.testFlag(Qt::MiddleButton));
    return shift;
}

}  // namespace talu::platform::ui
